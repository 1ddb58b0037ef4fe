// placeholder, filled in by the test-protocol work
