"""The compile cost of matchers: one file of 100 assertions with matchers
(10 tests of 10), the same five kinds of matcher in each framework (a text
with a part in it, a text's start and end together, a vector's elements, an
element of a vector, a number within an absolute tolerance), compiled with
`g++ -c` at -O0 and -O2; the CPU seconds (user + system) of the compiler,
the best of a few runs. Frameworks: vorn's VORN_ASSERT_THAT
(<vorn/matchers.hpp>), GoogleTest 1.12 with gMock's EXPECT_THAT, Catch2
2.13's REQUIRE_THAT, and gMock's EXPECT_THAT on vorn's GoogleTest
front-end; and, as the baseline of each, the same file with one test and no
assertion.

    python3 bench/matchers_compile.py [--runs N]
"""

import argparse
import os
import resource
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CXX = os.environ.get("CXX", "g++")

# Per framework: the prelude, a test of ten assertions (i: its number), and
# the flags after -std=.
FRAMEWORKS = {
    "vorn": (
        "#include <string>\n#include <vector>\n#include <vorn/test.hpp>\n#include <vorn/matchers.hpp>\n"
        "namespace bench {\n",
        """VORN_TEST(t{i}) {{
  const std::string s = "apple pie {i}";
  const std::vector<int> v{{1, 2, {i}}};
  VORN_ASSERT_THAT(s, vorn::contains_text("pie"));
  VORN_ASSERT_THAT(s, vorn::all_of(vorn::starts_with("apple"), vorn::ends_with("{i}")));
  VORN_ASSERT_THAT(v, vorn::elements_are(1, 2, {i}));
  VORN_ASSERT_THAT(v, vorn::contains({i}));
  VORN_ASSERT_THAT({i}.0, vorn::near({i}.05, 0.1));
  VORN_ASSERT_THAT(s, vorn::contains_text("apple"));
  VORN_ASSERT_THAT(s, vorn::all_of(vorn::starts_with("a"), vorn::ends_with("")));
  VORN_ASSERT_THAT(v, vorn::elements_are(1, 2, {i}));
  VORN_ASSERT_THAT(v, vorn::contains(2));
  VORN_ASSERT_THAT(1.0, vorn::near(1.0, 0.1));
}}
""", "}\n", ["-std=c++20", "-I" + os.path.join(ROOT, "src")]),
    "gmock": (
        "#include <string>\n#include <vector>\n#include <gmock/gmock.h>\n#include <gtest/gtest.h>\n"
        "using namespace ::testing;\n",
        """TEST(Bench, T{i}) {{
  const std::string s = "apple pie {i}";
  const std::vector<int> v{{1, 2, {i}}};
  EXPECT_THAT(s, HasSubstr("pie"));
  EXPECT_THAT(s, AllOf(StartsWith("apple"), EndsWith("{i}")));
  EXPECT_THAT(v, ElementsAre(1, 2, {i}));
  EXPECT_THAT(v, Contains({i}));
  EXPECT_THAT({i}.0, DoubleNear({i}.05, 0.1));
  EXPECT_THAT(s, HasSubstr("apple"));
  EXPECT_THAT(s, AllOf(StartsWith("a"), EndsWith("")));
  EXPECT_THAT(v, ElementsAre(1, 2, {i}));
  EXPECT_THAT(v, Contains(2));
  EXPECT_THAT(1.0, DoubleNear(1.0, 0.1));
}}
""", "", ["-std=c++17"]),
    "catch2": (
        "#include <string>\n#include <vector>\n#include <catch2/catch.hpp>\n"
        "using namespace Catch::Matchers;\n",
        """TEST_CASE("t{i}") {{
  const std::string s = "apple pie {i}";
  const std::vector<int> v{{1, 2, {i}}};
  REQUIRE_THAT(s, Contains("pie"));
  REQUIRE_THAT(s, StartsWith("apple") && EndsWith("{i}"));
  REQUIRE_THAT(v, Equals(std::vector<int>{{1, 2, {i}}}));
  REQUIRE_THAT(v, VectorContains({i}));
  REQUIRE_THAT({i}.0, WithinAbs({i}.05, 0.1));
  REQUIRE_THAT(s, Contains("apple"));
  REQUIRE_THAT(s, StartsWith("a") && EndsWith(""));
  REQUIRE_THAT(v, Equals(std::vector<int>{{1, 2, {i}}}));
  REQUIRE_THAT(v, VectorContains(2));
  REQUIRE_THAT(1.0, WithinAbs(1.0, 0.1));
}}
""", "", ["-std=c++17"]),
}
# gMock's file on vorn's GoogleTest front-end.
FRONT_END = ["-std=c++20", "-I" + os.path.join(ROOT, "src"),
             "-I" + os.path.join(ROOT, "src", "compat", "gtest", "include")]
# The test that stands for none: one, with no assertion.
EMPTY = {"vorn": "VORN_TEST(t0) {{}}\n", "gmock": "TEST(Bench, T0) {{}}\n", "catch2": 'TEST_CASE("t0") {{}}\n'}


def source(name, tests):
    prelude, test, end, _ = FRAMEWORKS[name]
    body = "".join(test.format(i=i) for i in range(tests)) if tests else EMPTY[name].format()
    return prelude + body + end


def cpu_seconds(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for label, name, flags in (("vorn VORN_ASSERT_THAT", "vorn", None),
                                   ("GoogleTest+gMock EXPECT_THAT", "gmock", None),
                                   ("Catch2 REQUIRE_THAT", "catch2", None),
                                   ("gMock EXPECT_THAT on vorn", "gmock", FRONT_END)):
            for level in ("-O0", "-O2"):
                times = {}
                for tests in (0, 10):
                    path = os.path.join(tmp, "%s_%d.cpp" % (name, tests))
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(source(name, tests))
                    cmd = [CXX, *(flags or FRAMEWORKS[name][3]), level, "-c", path, "-o", path + ".o"]
                    times[tests] = min(cpu_seconds(cmd) for _ in range(args.runs))
                rows.append((label, level, times[0], times[10]))
    print("%-30s %-4s %10s %14s %12s" % ("framework", "opt", "baseline", "100 asserts", "difference"))
    for label, level, base, full in rows:
        print("%-30s %-4s %9.2fs %13.2fs %11.2fs" % (label, level, base, full, full - base))


if __name__ == "__main__":
    main()
