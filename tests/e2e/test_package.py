"""The runner as other projects use it.

The build under test is installed into a temporary prefix; the separate
project examples/ is configured against it with find_package, built, and its
tests are listed and run by CTest as vorn_discover_tests registered them. A
one-file test is built with the pkg-config flags, and examples/ is built once
more with the runner's sources inside it (FetchContent, i.e. add_subdirectory).
tests/consumer/, a project with runner/ and rt/ headers of its own, is built
against the installed package both ways.

Everything is written under <build>/package-test (the build directory is the
parent of VORN_BIN_DIR).
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ET

import harness

BUILD_DIR = os.path.dirname(os.path.abspath(harness.BIN_DIR))
WORK = os.path.join(BUILD_DIR, "package-test")
PREFIX = os.path.join(WORK, "prefix")
EXAMPLES = os.path.join(harness.SOURCE_DIR, "examples")
CONSUMER = os.path.join(harness.SOURCE_DIR, "tests", "consumer")
CMAKE = os.environ.get("VORN_CMAKE") or shutil.which("cmake") or "cmake"
CTEST = os.environ.get("VORN_CTEST") or shutil.which("ctest") or "ctest"
JOBS = str(len(os.sched_getaffinity(0)))
# The build's compiler and flags, which the projects built against it need
# (libraries built with -stdlib=libc++ link only with code built so).
CXX = os.environ.get("VORN_CXX") or "g++"
CXX_FLAGS = shlex.split(os.environ.get("VORN_CXX_FLAGS", ""))
TOOLCHAIN = ["-DCMAKE_CXX_COMPILER=" + CXX, "-DCMAKE_CXX_FLAGS=" + " ".join(CXX_FLAGS)]

# Variables that would change what the runner or the build does.
_DROPPED = set(harness._OWN_VARIABLES) | {
    "VORN_LIST_KIND", "VORN_LIST_SERIAL", "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX",
    "TEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE", "TEST_PREMATURE_EXIT_FILE",
    "TESTBRIDGE_TEST_ONLY", "CMAKE_PREFIX_PATH", "PKG_CONFIG_PATH", "MAKEFLAGS", "MFLAGS",
    "CXXFLAGS", "LDFLAGS"}
ENV = {k: v for k, v in os.environ.items() if k not in _DROPPED}


def sh(*cmd, cwd=None, env=None, ok=True):
    """Runs a command; stdout and stderr together. Fails the test when the
    status is not what `ok` asks for (True: 0, False: not 0)."""
    p = subprocess.run(list(cmd), cwd=cwd, env=dict(ENV, **(env or {})), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=600)
    out = p.stdout.decode("utf-8", "replace")
    if (p.returncode == 0) != ok:
        raise AssertionError("%s: status %d\n%s" % (" ".join(cmd), p.returncode, out[-6000:]))
    return out


def configure_and_build(source, build, *options):
    sh(CMAKE, "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=", *TOOLCHAIN, *options)
    return sh(CMAKE, "--build", build, "-j", JOBS)


def setUpModule():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)


# The example's tests: name -> (labels, disabled). Its CMakeLists gives them
# the prefix "example/" and a TIMEOUT of 30.
EXAMPLE_TESTS = {
    "shapes::tests::area_of_a_rectangle": (["unit"], False),
    "shapes::tests::sides_are_checked": (["unit"], False),
    "shapes::tests::returns_a_status": (["unit"], False),
    "shapes::tests::negative_side_is_refused": (["unit"], False),
    "shapes::tests::checks_exceptions_and_floats": (["unit"], False),
    "shapes::tests::needs_a_display": (["unit"], False),
    "shapes::tests::needs_a_gpu": (["unit"], True),
    "shapes::tests::many_rectangles": (["integration"], False),
    "shapes::tests::area_many": (["unit", "benchmark"], False),
    "shapes::tests::Board::holds_two_rectangles": (["unit"], False),
    "shapes::tests::areas::0": (["unit"], False),
    "shapes::tests::areas::flat": (["unit"], False),
    "shapes::tests::sums_are_exact::int": (["unit"], False),
    "shapes::tests::sums_are_exact::long": (["unit"], False),
    "hand made::name with spaces": (["unit"], False),
    'hand made::a "quoted" word': (["unit"], False),
    "hand made::semi;colon": (["unit"], False),
    "hand made::odd [1]]=] $HOME #hash \\ back": (["unit"], False),
    "-hand made::starts with a dash": (["unit"], False),
}


def ctest_summary(out):
    """(passed, failed, not run) from ctest's last lines."""
    m = re.search(r"\d+% tests passed, (\d+) tests failed out of (\d+)", out)
    if not m:
        raise AssertionError("no ctest summary in:\n" + out)
    failed, ran = int(m.group(1)), int(m.group(2))
    not_run = len(re.findall(r"^\s*\d+ - .* \((?:Disabled|Not Run)\)$", out, re.M))
    return ran - failed, failed, not_run


class InstalledPackage(unittest.TestCase):
    """find_package(vorn) and pkg-config against `cmake --install` of this build."""

    @classmethod
    def setUpClass(cls):
        sh(CMAKE, "--install", BUILD_DIR, "--prefix", PREFIX)
        cls.example = os.path.join(WORK, "example")
        configure_and_build(EXAMPLES, cls.example, "-DCMAKE_PREFIX_PATH=" + PREFIX)

    def test_the_package_keeps_no_path_of_this_machine(self):
        cmake_dir = os.path.join(PREFIX, "lib", "cmake", "vorn")
        self.assertTrue(os.path.isfile(os.path.join(cmake_dir, "vornConfigVersion.cmake")))
        for name in os.listdir(cmake_dir):
            with open(os.path.join(cmake_dir, name), encoding="utf-8") as f:
                text = f.read()
            for path in (BUILD_DIR, harness.SOURCE_DIR, "libtinfo"):
                self.assertNotIn(path, text, name)
        for header in ("vorn/test.hpp", "vorn/runner/test.hpp", "vorn/rt/assert.hpp"):
            self.assertTrue(os.path.isfile(os.path.join(PREFIX, "include", header)), header)

    def test_ctest_lists_every_test_with_its_command_and_properties(self):
        listing = json.loads(sh(CTEST, "--show-only=json-v1", cwd=self.example))
        exe = os.path.join(self.example, "example_tests")
        found = {}
        for t in listing["tests"]:
            props = {p["name"]: p["value"] for p in t.get("properties", [])}
            found[t["name"]] = (t["command"], props)
        self.assertEqual(sorted(found), sorted("example/" + n for n in EXAMPLE_TESTS))
        for name, (labels, disabled) in EXAMPLE_TESTS.items():
            with self.subTest(name=name):
                command, props = found["example/" + name]
                self.assertEqual(command, [exe, "--exact", "--", name])
                self.assertEqual(sorted(props.get("LABELS")), sorted(labels))
                self.assertEqual(props.get("DISABLED", False), disabled)
                self.assertEqual(props.get("WORKING_DIRECTORY"), self.example)
                self.assertEqual(props.get("TIMEOUT"), 30)
        # Where each test is declared, for IDEs (newer ctest shows the
        # property; the generated file holds it either way).
        with open(os.path.join(self.example, "example_tests_vorn_1_tests.cmake"), encoding="utf-8") as f:
            generated = f.read()
        source = os.path.join(EXAMPLES, "shapes_tests.cpp")
        with open(source, encoding="utf-8") as f:
            line = next(i for i, text in enumerate(f, 1) if "VORN_TEST(many_rectangles" in text)
        self.assertIn("DEF_SOURCE_LINE [[%s:%d]]" % (source, line), generated)

    def test_ctest_runs_each_test_alone_in_parallel_with_a_junit_report(self):
        junit = os.path.join(WORK, "example-junit.xml")
        out = sh(CTEST, "-j4", "--output-junit", junit, cwd=self.example)
        # A test that skips itself counts as run, and is listed as skipped.
        self.assertEqual(ctest_summary(out), (18, 0, 1))
        self.assertIn("example/shapes::tests::needs_a_gpu (Disabled)", out)
        self.assertIn("example/shapes::tests::needs_a_display (Skipped)", out)
        suite = ET.parse(junit).getroot()
        self.assertEqual((suite.get("tests"), suite.get("failures"), suite.get("disabled"),
                          suite.get("skipped")), ("19", "0", "1", "1"))
        cases = {c.get("name"): c for c in suite.iter("testcase")}
        self.assertEqual(sorted(cases), sorted("example/" + n for n in EXAMPLE_TESTS))
        # Each CTest test runs exactly its own test, whatever its name holds.
        for name in EXAMPLE_TESTS:
            if name.endswith("needs_a_gpu"):
                continue
            with self.subTest(name=name):
                text = cases["example/" + name].findtext("system-out")
                lines = [l for l in text.splitlines()
                         if l.startswith("test ") and not l.startswith("test result:")]
                self.assertEqual(len(lines), 1, text)
                self.assertTrue(lines[0].startswith("test %s " % name), lines[0])
                if name.endswith("needs_a_display"):
                    self.assertTrue(lines[0].endswith(" ... ignored, no display in this example"),
                                    lines[0])
                    self.assertIn(" 0 passed; 0 failed; 1 ignored; 0 measured; 18 filtered out;", text)
                    continue
                self.assertTrue(lines[0].endswith(" ... ok"), lines[0])
                self.assertIn(" 1 passed; 0 failed; 0 ignored; 0 measured; 18 filtered out;", text)

    def test_only_include_is_on_the_path_and_every_include_names_vorn(self):
        include = os.path.join(PREFIX, "include")
        self.assertEqual(os.listdir(include), ["vorn"])
        # The GoogleTest compatibility headers are a root of their own
        # (include/vorn/compat, on the path of vorn::gtest only, beside
        # include/), where `gtest/gtest.h` must resolve; they may build on
        # vorn's own headers.
        compat = os.path.join(include, "vorn", "compat")
        for root, _, files in os.walk(include):
            prefix = ("gtest/", "gmock/", "vorn/") if root.startswith(compat) else ("vorn/",)
            for name in files:
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    for line in f:
                        m = re.match(r'\s*#\s*include\s*"([^"]*)"', line)
                        if m:
                            self.assertTrue(m.group(1).startswith(prefix), (name, line))
        env = {"PKG_CONFIG_PATH": os.path.join(PREFIX, "lib", "pkgconfig")}
        cflags = sh("pkg-config", "--cflags", "vorn", env=env).split()
        self.assertEqual([f for f in cflags if not f.startswith("-I")], ["-pthread"])
        self.assertEqual([os.path.normpath(f[2:]) for f in cflags if f.startswith("-I")], [include])
        with open(os.path.join(PREFIX, "lib", "cmake", "vorn", "vornTargets.cmake"),
                  encoding="utf-8") as f:
            dirs = re.findall(r'INTERFACE_INCLUDE_DIRECTORIES "([^"]*)"', f.read())
        self.assertEqual(sorted(dirs), ["${_IMPORT_PREFIX}/include",
                                        "${_IMPORT_PREFIX}/include/vorn/compat"])

    def test_a_project_with_its_own_runner_and_rt_headers(self):
        build = os.path.join(WORK, "consumer")
        configure_and_build(CONSUMER, build, "-DCMAKE_PREFIX_PATH=" + PREFIX)
        out = sh(os.path.join(build, "consumer_tests"))
        self.assertIn("\ntest consumer::tests::own_headers_are_found ... ok\n", out)
        # The same with the pkg-config flags after the project's own.
        env = {"PKG_CONFIG_PATH": os.path.join(PREFIX, "lib", "pkgconfig")}
        flags = shlex.split(sh("pkg-config", "--cflags", "--libs", "vorn", env=env))
        exe = os.path.join(WORK, "consumer-pkg-config")
        sh(CXX, "-std=c++20", *CXX_FLAGS, "-I", os.path.join(CONSUMER, "include"),
           os.path.join(CONSUMER, "tests.cpp"), *flags, "-o", exe)
        self.assertIn("test result: ok. 1 passed;", sh(exe))

    def test_pkg_config_flags_build_and_link_a_one_file_test(self):
        env = {"PKG_CONFIG_PATH": os.path.join(PREFIX, "lib", "pkgconfig")}
        flags = shlex.split(sh("pkg-config", "--cflags", "--libs", "vorn", env=env))
        exe = os.path.join(WORK, "minimal")
        sh(CXX, "-std=c++20", *CXX_FLAGS, os.path.join(EXAMPLES, "minimal.cpp"), *flags, "-o", exe)
        out = sh(exe)
        self.assertIn("\ntest minimal::one_plus_one ... ok\n", out)
        self.assertIn("test result: ok. 1 passed;", out)

    def test_a_listing_that_is_not_clean_fails_the_build(self):
        # Three executables of one project: one prints a line of its own before
        # main, one dies while listing, one is discovered only when ctest starts.
        project = os.path.join(WORK, "discovery")
        os.makedirs(project, exist_ok=True)
        with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\n"
                    "project(discovery LANGUAGES CXX)\n"
                    "find_package(vorn 0.1 CONFIG REQUIRED)\n"
                    "enable_testing()\n"
                    "foreach(name banner crash pretest)\n"
                    "  add_executable(${name} tests.cpp)\n"
                    "  target_compile_definitions(${name} PRIVATE MODE_${name})\n"
                    "  target_link_libraries(${name} PRIVATE vorn::main)\n"
                    "endforeach()\n"
                    "vorn_discover_tests(banner)\n"
                    "vorn_discover_tests(crash)\n"
                    "vorn_discover_tests(pretest DISCOVERY_MODE PRE_TEST TEST_PREFIX [[pre ]]\n"
                    "  EXTRA_ARGS --include-ignored PROPERTIES LABELS mine)\n")
        with open(os.path.join(project, "tests.cpp"), "w", encoding="utf-8") as f:
            f.write("#include <vorn/test.hpp>\n"
                    "#include <cstdio>\n"
                    "#include <cstdlib>\n"
                    "namespace {\n"
                    "[[maybe_unused]] const bool before_main = [] {\n"
                    "#if defined(MODE_banner)\n"
                    "  std::fputs(\"hello from before main\\n\", stdout);\n"
                    "#elif defined(MODE_crash)\n"
                    "  if (std::getenv(\"VORN_LIST_KIND\")) std::abort();\n"
                    "#endif\n"
                    "  return true;\n"
                    "}();\n"
                    "}  // namespace\n"
                    "namespace t {\n"
                    "VORN_TEST(runs) {}\n"
                    "VORN_TEST(skipped, vorn::ignore) {}\n"
                    "}  // namespace t\n")
        build = os.path.join(WORK, "discovery-build")
        sh(CMAKE, "-S", project, "-B", build, "-DCMAKE_BUILD_TYPE=", *TOOLCHAIN,
           "-DCMAKE_PREFIX_PATH=" + PREFIX)

        out = sh(CMAKE, "--build", build, "--target", "banner", ok=False)
        self.assertIn("Listing the tests of banner failed: this line of the output is not a", out)
        self.assertIn("hello from before main", out)
        self.assertIn("Executable: " + os.path.join(build, "banner"), out)

        out = sh(CMAKE, "--build", build, "--target", "crash", ok=False)
        self.assertIn("Listing the tests of crash failed: the listing did not end with status 0", out)
        self.assertIn("Executable: " + os.path.join(build, "crash"), out)

        # ctest then reports the two as not built rather than running stale tests.
        sh(CMAKE, "--build", build, "--target", "pretest")
        listing = json.loads(sh(CTEST, "--show-only=json-v1", cwd=build))
        tests = {t["name"]: {p["name"]: p["value"] for p in t.get("properties", [])}
                 for t in listing["tests"]}
        self.assertEqual(sorted(tests), ["banner_NOT_BUILT", "crash_NOT_BUILT", "pre t::runs",
                                         "pre t::skipped"])
        # --include-ignored runs the ignored test, so it is not disabled.
        self.assertEqual(tests["pre t::skipped"].get("DISABLED", False), False)
        self.assertEqual(sorted(tests["pre t::runs"]["LABELS"]), ["mine", "unit"])
        out = sh(CTEST, "-R", "^pre ", cwd=build)
        self.assertEqual(ctest_summary(out), (2, 0, 0))


    def test_tests_kept_in_a_library(self):
        # The same two tests in a library of each kind, each linked into an
        # executable that holds none of its own.
        project = os.path.join(WORK, "libraries")
        os.makedirs(project, exist_ok=True)
        with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\n"
                    "project(libraries LANGUAGES CXX)\n"
                    "find_package(vorn 0.1 CONFIG REQUIRED)\n"
                    "enable_testing()\n"
                    "foreach(kind STATIC OBJECT SHARED)\n"
                    "  add_library(tests_${kind} ${kind} tests.cpp)\n"
                    "  target_link_libraries(tests_${kind} PUBLIC vorn::runner)\n"
                    "endforeach()\n"
                    "add_executable(dropped main.cpp)\n"
                    "target_link_libraries(dropped PRIVATE vorn::main tests_STATIC)\n"
                    "add_executable(whole main.cpp)\n"
                    "target_link_libraries(whole PRIVATE vorn::main\n"
                    "  $<LINK_LIBRARY:WHOLE_ARCHIVE,tests_STATIC>)\n"
                    "add_executable(objects main.cpp)\n"
                    "target_link_libraries(objects PRIVATE vorn::main tests_OBJECT)\n"
                    "add_executable(shared main.cpp)\n"
                    "target_link_libraries(shared PRIVATE vorn::main tests_SHARED)\n"
                    "target_link_options(shared PRIVATE -Wl,--no-as-needed)\n"
                    "foreach(exe dropped whole objects shared)\n"
                    "  vorn_discover_tests(${exe} TEST_PREFIX ${exe}:)\n"
                    "endforeach()\n")
        with open(os.path.join(project, "tests.cpp"), "w", encoding="utf-8") as f:
            f.write("#include <vorn/test.hpp>\n"
                    "namespace kept {\n"
                    "VORN_TEST(one) { VORN_ASSERT_EQ(1, 1); }\n"
                    "VORN_TEST(two) { VORN_CHECK(true); }\n"
                    "}  // namespace kept\n")
        with open(os.path.join(project, "main.cpp"), "w", encoding="utf-8") as f:
            f.write("// The tests are in the library.\n")
        build = os.path.join(WORK, "libraries-build")
        out = configure_and_build(project, build, "-DCMAKE_PREFIX_PATH=" + PREFIX)
        # A shared library links the runner's static libraries (they are
        # position-independent); the one dropped by the linker is named.
        self.assertIn("vorn_discover_tests: dropped lists no tests (%s)"
                      % os.path.join(build, "dropped"), re.sub(r"\s+", " ", out))
        listing = json.loads(sh(CTEST, "--show-only=json-v1", cwd=build))
        self.assertEqual(sorted(t["name"] for t in listing["tests"]),
                         sorted("%s:kept::%s" % (exe, name) for exe in ("whole", "objects", "shared")
                                for name in ("one", "two")))
        self.assertEqual(ctest_summary(sh(CTEST, "-j", JOBS, cwd=build)), (6, 0, 0))
        for exe in ("whole", "objects", "shared"):
            self.assertIn("test result: ok. 2 passed;", sh(os.path.join(build, exe)))


class BuiltInside(unittest.TestCase):
    """examples/ with the runner's sources as part of it (FetchContent)."""

    def test_fetchcontent_build_registers_and_passes_the_same_tests(self):
        build = os.path.join(WORK, "example-fetch")
        configure_and_build(EXAMPLES, build, "-DVORN_EXAMPLE_SOURCE=" + harness.SOURCE_DIR)
        # Only the runner's libraries are built inside another project.
        targets = sh(CMAKE, "--build", build, "--target", "help")
        self.assertIn("vorn_runner", targets)
        self.assertNotIn("vorn_models", targets)
        self.assertNotIn("vorn_selftest", targets)
        out = sh(CTEST, "-j4", cwd=build)
        self.assertEqual(ctest_summary(out), (18, 0, 1))


if __name__ == "__main__":
    unittest.main()
