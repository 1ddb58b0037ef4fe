// Stands for a third-party header the test author cannot change: its
// operator<< shows nothing useful, so a failure should use the test's own
// printer instead.
#pragma once
#include <ostream>

namespace vendor {

struct Money {
  long cents;
  const char* currency;
};

inline bool operator==(const Money& a, const Money& b) { return a.cents == b.cents; }
inline std::ostream& operator<<(std::ostream& os, const Money&) { return os << "OPAQUE"; }

}  // namespace vendor
