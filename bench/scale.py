#!/usr/bin/env python3
"""Scale and pathology probes, beside the workloads of bench.py: how the cost
of a suite grows with its size, for the runner and GoogleTest, Catch2 and
doctest alike.

  bench/scale.py compile [--counts 1000,2500,5000,10000] [--cxx g++,clang++-16] [--src DIR]
      One file of N trivial tests (one equality assertion each), at global
      scope and inside a namespace (`namespace user::tests`, where real tests
      live): CPU time and peak memory of `CXX -std=c++20 -O0 -c`, and the time
      per test, whose growth with N shows a cost worse than linear.

  bench/scale.py gtest-filter [--tests 5000]
      A GoogleTest suite of N tests on vorn's GoogleTest front-end and on
      GoogleTest, listed with a --gtest_filter naming every test (as a tool
      that deals tests out writes one): the cost per test of the filter.

  bench/scale.py run [--tests 100000]
      Run-time probes on tests registered at start-up (no compile per size):
      N failing tests in every report format, a 10 MiB string and a vector of
      a million elements in a failed equality, a million failed checks in one
      test, a failing test printing 100 MiB without a line break, 10,000
      --skip filters against N tests; the same for GoogleTest
      where it has the same thing. Wall and CPU time, peak RSS, output size.

Everything is written to bench/out/scale/. Compiles run --jobs at a time
(default 2); give CPU times with the load average beside them.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out", "scale")
FRAMEWORKS = ("vorn", "gtest", "catch2", "doctest")
HEADERS = {
    "vorn": '#include "vorn/test.hpp"',
    "gtest": "#include <gtest/gtest.h>",
    "catch2": "#include <catch2/catch.hpp>",
    "doctest": "#include <doctest/doctest.h>",
}


def test_source(framework, i):
    if framework == "vorn":
        return "VORN_TEST(t%d) { VORN_ASSERT_EQ(ident(%d), %d); }" % (i, i, i)
    if framework == "gtest":
        return "TEST(s, t%d) { ASSERT_EQ(ident(%d), %d); }" % (i, i, i)
    if framework == "catch2":
        return 'TEST_CASE("s::t%d") { REQUIRE(ident(%d) == %d); }' % (i, i, i)
    return 'TEST_CASE("s::t%d") { REQUIRE_EQ(ident(%d), %d); }' % (i, i, i)


def file_of_tests(framework, count, namespaced):
    lines = [HEADERS[framework], "int ident(int);"]
    if namespaced:
        lines.append("namespace user::tests {")
    lines += [test_source(framework, i) for i in range(count)]
    if namespaced:
        lines.append("}  // namespace user::tests")
    return "\n".join(lines) + "\n"


def measure(cmd, env=None, stdout=subprocess.DEVNULL):
    """Wall and CPU seconds (children included), peak RSS in MiB, status."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.STDOUT, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def compile_probe(args):
    src_dir = os.path.join(OUT, "src")
    os.makedirs(src_dir, exist_ok=True)
    jobs = []
    for cxx in args.cxx:
        for framework in args.frameworks:
            for namespaced in (False, True):
                for count in args.counts:
                    name = "%s_%s%d.cpp" % (framework, "ns_" if namespaced else "", count)
                    path = os.path.join(src_dir, name)
                    with open(path, "w") as f:
                        f.write(file_of_tests(framework, count, namespaced))
                    cmd = [cxx, "-std=c++20", "-O0", "-I" + args.src, "-c", path,
                           "-o", os.devnull]
                    jobs.append(((cxx, framework, namespaced, count), cmd))
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = dict(zip([k for k, _ in jobs], pool.map(lambda j: measure(j[1]), jobs)))
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())
    print("\n| compiler | framework | scope | tests | CPU s | ms/test | peak MiB |")
    print("| --- | --- | --- | ---: | ---: | ---: | ---: |")
    for (cxx, framework, namespaced, count), (_, cpu, rss, status) in results.items():
        flag = "" if status == 0 else " (status %d)" % status
        print("| %s | %s | %s | %d | %.1f%s | %.2f | %.0f |" % (
            cxx, framework, "namespace" if namespaced else "global", count, cpu, flag,
            1000 * cpu / count, rss))


PROBE = r'''
#include <vorn/test_entry.hpp>

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {
long number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : fallback;
}
std::string mode() {
  const char* v = std::getenv("SCALE_MODE");
  return v ? v : "fail";
}
vorn::TestResult body() {
  static const std::string m = mode();
  if (m == "fail") {
    vorn::println("out {}", 1);
    VORN_ASSERT_EQ(1, 2);
  } else if (m == "big_string") {
    const std::string a(10 << 20, 'a');
    std::string b = a;
    b.back() = 'b';
    VORN_ASSERT_EQ(a, b);
  } else if (m == "big_vector") {
    const std::vector<int> a(1000000, 7);
    std::vector<int> b = a;
    b[b.size() / 2] = 8;
    VORN_ASSERT_EQ(a, b);
  } else if (m == "checks") {
    for (long i = 0; i < 1000000; ++i) VORN_CHECK_EQ(i, i + 1);
  } else if (m == "big_output") {
    const std::string chunk(1 << 20, 'y');
    for (int i = 0; i < 100; ++i) vorn::print("{}", chunk);
    VORN_FAIL("printed 100 MiB");
  }
  return vorn::TestResult::success();
}
std::deque<std::string> names;
[[maybe_unused]] const bool registered = [] {
  for (long i = 0, n = number("SCALE_TESTS", 1); i < n; ++i) names.push_back("scale::t" + std::to_string(i));
  for (const std::string& name : names)
    vorn::register_test(vorn::TestEntry{.registration = {.name = name, .source_path = __FILE__}, .test = &body});
  return true;
}();
}  // namespace
'''

GPROBE = r'''
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
long number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : fallback;
}
std::string mode() {
  const char* v = std::getenv("SCALE_MODE");
  return v ? v : "fail";
}
struct Probe : ::testing::Test {
  void TestBody() override {
    static const std::string m = mode();
    if (m == "fail") {
      std::cout << "out 1\n";
      ASSERT_EQ(1, 2);
    } else if (m == "big_string") {
      const std::string a(10 << 20, 'a');
      std::string b = a;
      b.back() = 'b';
      ASSERT_EQ(a, b);
    } else if (m == "big_vector") {
      const std::vector<int> a(1000000, 7);
      std::vector<int> b = a;
      b[b.size() / 2] = 8;
      ASSERT_EQ(a, b);
    } else if (m == "checks") {
      for (long i = 0; i < 1000000; ++i) EXPECT_EQ(i, i + 1);
    }
  }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (long i = 0, n = number("SCALE_TESTS", 1); i < n; ++i)
    ::testing::RegisterTest("scale", ("t" + std::to_string(i)).c_str(), nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test* { return new Probe; });
  return RUN_ALL_TESTS();
}
'''


def build_probes(args):
    build = os.path.join(OUT, "vorn-build")
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DVORN_BUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j%d" % args.jobs, "--target", "vorn_runner", "vorn_main"],
                   check=True, stdout=subprocess.DEVNULL)
    main_obj = None
    for dirpath, _, files in os.walk(os.path.join(build, "CMakeFiles", "vorn_main.dir")):
        if "main.cpp.o" in files:
            main_obj = os.path.join(dirpath, "main.cpp.o")
    exes = {}
    for name, text, link in (
            ("probe_vorn", PROBE, [main_obj, os.path.join(build, "libvorn_runner.a"),
                                   os.path.join(build, "libvorn_rt.a"), "-ltinfo", "-ldl"]),
            ("probe_gtest", GPROBE, ["-lgtest"])):
        src = os.path.join(OUT, name + ".cpp")
        with open(src, "w") as f:
            f.write(text)
        exe = os.path.join(OUT, name)
        r = subprocess.run(["g++", "-std=c++20", "-O2", "-I" + os.path.join(ROOT, "src"), src] + link +
                           ["-pthread", "-o", exe], capture_output=True, text=True)
        if r.returncode != 0:
            print("%s not built: %s" % (name, r.stderr[-2000:]), file=sys.stderr)
            continue
        exes[name] = exe
    return exes


def run_probe(args):
    exes = build_probes(args)
    n = str(args.tests)
    out = os.path.join(OUT, "stdout.txt")
    xml = os.path.join(OUT, "report.xml")
    vorn = exes.get("probe_vorn")
    gtest = exes.get("probe_gtest")
    z = ["-Z", "unstable-options"]
    skips = [a for k in range(10000) for a in ("--skip", "t%d9" % k)]
    cases = [
        ("%s failing tests, pretty" % n, vorn, [], {"SCALE_TESTS": n}),
        ("%s failing tests, terse" % n, vorn, ["-q"], {"SCALE_TESTS": n}),
        ("%s failing tests, json" % n, vorn, z + ["--format", "json"], {"SCALE_TESTS": n}),
        ("%s failing tests, junit" % n, vorn, z + ["--format", "junit"], {"SCALE_TESTS": n}),
        ("%s failing tests, XML_OUTPUT_FILE" % n, vorn, ["-q"], {"SCALE_TESTS": n, "XML_OUTPUT_FILE": xml}),
        ("%s failing tests, --logfile" % n, vorn, ["-q", "--logfile", os.path.join(OUT, "log.txt")],
         {"SCALE_TESTS": n}),
        ("%s failing tests, GoogleTest" % n, gtest, [], {"SCALE_TESTS": n}),
        ("%s failing tests, GoogleTest xml" % n, gtest, ["--gtest_output=xml:" + xml], {"SCALE_TESTS": n}),
        ("10 MiB strings differing at the end", vorn, [], {"SCALE_MODE": "big_string"}),
        ("10 MiB strings, GoogleTest", gtest, [], {"SCALE_MODE": "big_string"}),
        ("vectors of 1M ints differing in one", vorn, [], {"SCALE_MODE": "big_vector"}),
        ("vectors of 1M ints, GoogleTest", gtest, [], {"SCALE_MODE": "big_vector"}),
        ("1M failed checks in one test", vorn, [], {"SCALE_MODE": "checks"}),
        ("1M failed EXPECT_EQ, GoogleTest", gtest, [], {"SCALE_MODE": "checks"}),
        ("a failing test printing 100 MiB without a line break, pretty", vorn, [], {"SCALE_MODE": "big_output"}),
        ("the same, json", vorn, z + ["--format", "json"], {"SCALE_MODE": "big_output"}),
        ("the same, junit", vorn, z + ["--format", "junit"], {"SCALE_MODE": "big_output"}),
        ("10,000 --skip against %s, listing" % n, vorn, ["--list"] + skips, {"SCALE_TESTS": n}),
        ("10,000 negative patterns against %s, GoogleTest listing" % n, gtest,
         ["--gtest_list_tests", "--gtest_filter=-" + ":".join("*t%d9*" % k for k in range(10000))],
         {"SCALE_TESTS": n}),
    ]
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("\n| probe | wall s | CPU s | peak MiB | status | stdout MiB |")
    print("| --- | ---: | ---: | ---: | ---: | ---: |")
    for label, exe, argv, env in cases:
        if exe is None:
            continue
        full_env = dict(os.environ, VORN_PREVIEW="1", **env)
        with open(out, "wb") as f:
            wall, cpu, rss, status = measure([exe] + argv, env=full_env, stdout=f)
        print("| %s | %.2f | %.2f | %.0f | %d | %.1f |" % (label, wall, cpu, rss, status,
                                                          os.path.getsize(out) / 2**20))
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def gtest_filter_probe(args):
    exes = build_probes(args)
    build = os.path.join(OUT, "vorn-build")
    subprocess.run(["cmake", "--build", build, "-j%d" % args.jobs, "--target", "vorn_gtest_main"],
                   check=True, stdout=subprocess.DEVNULL)
    n = args.tests
    src = os.path.join(OUT, "gtest_suite_%d.cpp" % n)
    with open(src, "w") as f:
        f.write("#include <gtest/gtest.h>\nint ident(int i) { return i; }\n")
        for i in range(n):
            f.write("TEST(scale, t%d) { EXPECT_EQ(ident(%d), %d); }\n" % (i, i, i))
    exe = os.path.join(OUT, "gtest_suite_vorn")
    libs = [os.path.join(build, lib) for lib in ("libvorn_gtest_main.a", "libvorn_gtest.a",
                                                 "libvorn_runner.a", "libvorn_rt.a")]
    subprocess.run(["g++", "-std=c++20", "-O0", "-I" + os.path.join(ROOT, "src", "compat", "gtest", "include"),
                    "-I" + os.path.join(ROOT, "src"), src] + libs + ["-ltinfo", "-ldl", "-pthread", "-o", exe],
                   check=True)
    print("load average before: %.1f %.1f %.1f" % os.getloadavg())
    print("\n| program | filter | wall s | CPU s | status |")
    print("| --- | --- | ---: | ---: | ---: |")
    for count in (n // 10, n):
        names = ":".join("scale.t%d" % k for k in range(0, n, n // count))
        for label, program, env in (("vorn", exe, None),
                                    ("GoogleTest", exes.get("probe_gtest"), dict(os.environ, SCALE_TESTS=str(n)))):
            if program is None:
                continue
            wall, cpu, _, status = measure([program, "--gtest_list_tests", "--gtest_filter=" + names], env=env)
            print("| %s | %d exact names | %.3f | %.3f | %d |" % (label, count, wall, cpu, status))
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("probe", choices=("compile", "run", "gtest-filter"))
    p.add_argument("--counts", default="1000,2500,5000,10000")
    p.add_argument("--cxx", default="g++,clang++-16")
    p.add_argument("--frameworks", default=",".join(FRAMEWORKS))
    p.add_argument("--tests", type=int, default=None,
                   help="run: 100000 by default; gtest-filter: 5000")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--src", default=os.path.join(ROOT, "src"),
                   help="compile: the runner's headers (another checkout's src, to compare)")
    args = p.parse_args()
    args.counts = [int(c) for c in args.counts.split(",")]
    args.cxx = args.cxx.split(",")
    args.frameworks = args.frameworks.split(",")
    if args.tests is None:
        args.tests = 5000 if args.probe == "gtest-filter" else 100000
    os.makedirs(OUT, exist_ok=True)
    if args.probe == "compile":
        compile_probe(args)
    elif args.probe == "gtest-filter":
        gtest_filter_probe(args)
    else:
        run_probe(args)


if __name__ == "__main__":
    main()
