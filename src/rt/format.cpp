// placeholder, filled in by the value-printing work
