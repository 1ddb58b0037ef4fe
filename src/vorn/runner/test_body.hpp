// The types of a test's body and of a benchmark's.
#pragma once

namespace vorn {

class Bencher;
class TestResult;

using TestBody = TestResult (*)();
using BenchBody = TestResult (*)(Bencher&);

}  // namespace vorn
