"""Mocks on the GoogleTest front-end (gmock/gmock.h): the mock suite
(fixture_gtest_mocks) run as a process and its reports compared byte for
byte; the same suite built against GoogleTest with gMock, compared test by
test and failure by failure; the leak report at the program's end; and the
misuses that stop the build under both."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_gtest_compat import (CLEAN, COMPAT_INCLUDE, CXX, GMOCK_MISSING, upstream_flags,  # noqa: E402
                               verdicts)

FIXTURE = "fixture_gtest_mocks"
# What a build against the front-end's headers needs (the matchers are
# vorn's).
COMPAT_FLAGS = ["-I" + COMPAT_INCLUDE, "-I" + os.path.join(harness.SOURCE_DIR, "src")]
SOURCE = os.path.join(harness.SOURCE_DIR, "tests", "fixtures", "gtest", "mocks.cpp")
PLACE = "tests/fixtures/gtest/mocks.cpp"


def line_of(needle, source=SOURCE):
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if needle in line:
                return number
    raise AssertionError(needle)


def run(*args, fixture=FIXTURE, env=None):
    return harness.run(fixture, *args, env=dict(CLEAN, **(env or {})))


def reports(section):
    """The (place, text) of each failure report in a test's section."""
    parts = re.split(r"\n\nthread '[^']*' \(\d+\) panicked at ([^\n]*):\n", section)[1:]
    texts = [t.replace("\nnote: run with `VORN_BACKTRACE=1` environment variable to display a "
                       "backtrace", "").rstrip("\n") for t in parts[1::2]]
    return list(zip(parts[0::2], texts))


def without_addresses(text):
    return re.sub(r"0x[0-9a-f]{5,}", "0x(address)", text)


class OwnReports(unittest.TestCase):
    """What vorn reports for the mock suite, byte for byte."""

    @classmethod
    def setUpClass(cls):
        cls.full = run("--test-threads", "4")

    def section(self, name):
        out = self.full.out
        start = out.index("---- %s stdout ----" % name)
        end = out.find("\n---- ", start + 1)
        return out[start:end if end >= 0 else out.index("\nfailures:\n", start)]

    def at(self, needle):
        return "%s:%d:1" % (PLACE, line_of(needle))

    def test_verdicts(self):
        r = self.full
        self.assertEqual(r.status, 101, r)
        v = verdicts(r.out)
        self.assertEqual(len(v), 30, r.out)
        self.assertEqual(sorted(n for n, x in v.items() if x == "FAILED"),
                         sorted(n for n in v if n.endswith("Fails")))
        self.assertIn("test result: FAILED. 16 passed; 14 failed; 0 ignored", r.out)
        self.assertEqual(r.err, "")

    def test_count_exceeded_fails_at_the_call_at_the_expectation(self):
        self.assertEqual(reports(self.section("Expectations::CalledTwiceFails")), [(
            "%s:%d:1" % (PLACE, line_of("TEST(Expectations, CalledTwiceFails)") + 2),
            "Mock function called more times than expected - returning default value.\n"
            "    Function call: Get(3)\n"
            "          Returns: 0\n"
            "         Expected: to be called once\n"
            "           Actual: called twice - over-saturated and active")])

    def test_unsatisfied_fails_when_the_mock_is_destroyed(self):
        self.assertEqual(reports(self.section("Expectations::NeverCalledFails")), [(
            "%s:%d:1" % (PLACE, line_of("TEST(Expectations, NeverCalledFails)") + 2),
            "Actual function call count doesn't match EXPECT_CALL(store, Get(3))...\n"
            "         Expected: to be called once\n"
            "           Actual: never called - unsatisfied and active")])
        first = line_of("TEST(Expectations, CardinalitiesFails)")
        self.assertEqual(reports(self.section("Expectations::CardinalitiesFails")), [
            ("%s:%d:1" % (PLACE, first + 4),
             "Mock function called more times than expected - returning default value.\n"
             "    Function call: Get(3)\n          Returns: 0\n"
             "         Expected: to be never called\n"
             "           Actual: called once - over-saturated and active"),
            ("%s:%d:1" % (PLACE, first + 2),
             "Actual function call count doesn't match EXPECT_CALL(store, Get(1))...\n"
             "         Expected: to be called at least twice\n"
             "           Actual: called once - unsatisfied and active"),
            ("%s:%d:1" % (PLACE, first + 3),
             "Actual function call count doesn't match EXPECT_CALL(store, Get(2))...\n"
             "         Expected: to be called between 2 and 3 times\n"
             "           Actual: called once - unsatisfied and active")])

    def test_unexpected_call_lists_what_was_tried(self):
        first = line_of("TEST(Expectations, UnexpectedArgumentsFails)")
        self.assertEqual(reports(self.section("Expectations::UnexpectedArgumentsFails")), [(
            self.at("MOCK_METHOD(void, Put, (int key, std::string value), (override));"),
            "Unexpected mock function call - returning directly.\n"
            "    Function call: Put(3, \"three\")\n"
            "Google Mock tried the following 2 expectations, but none matched:\n"
            "\n"
            "%s:%d: tried expectation #0: EXPECT_CALL(store, Put(1, _))...\n"
            "  Expected arg #0: is equal to 1\n"
            "           Actual: 3\n"
            "         Expected: to be called once\n"
            "           Actual: never called - unsatisfied and active\n"
            "%s:%d: tried expectation #1: EXPECT_CALL(store, Put(2, \"two\"))...\n"
            "  Expected arg #0: is equal to 2\n"
            "           Actual: 3\n"
            "  Expected arg #1: is equal to \"two\"\n"
            "           Actual: \"three\"\n"
            "         Expected: to be called once\n"
            "           Actual: never called - unsatisfied and active"
            % (PLACE, first + 2, PLACE, first + 3))])
        first = line_of("TEST(Expectations, RetiredFails)")
        self.assertEqual(reports(self.section("Expectations::RetiredFails")), [(
            self.at("MOCK_METHOD(int, Get, (int key), (override));"),
            "Unexpected mock function call - returning default value.\n"
            "    Function call: Get(1)\n"
            "          Returns: 0\n"
            "Google Mock tried the following 1 expectation, but it didn't match:\n"
            "\n"
            "%s:%d: EXPECT_CALL(store, Get(1))...\n"
            "         Expected: the expectation is active\n"
            "           Actual: it is retired\n"
            "         Expected: to be called once\n"
            "           Actual: called once - saturated and retired" % (PLACE, first + 2))])

    def test_sequences(self):
        first = line_of("TEST(Sequences, OutOfOrderFails)")
        got = reports(self.section("Sequences::OutOfOrderFails"))
        self.assertEqual(got[0][1].split("\n")[-7:], [
            "%s:%d: tried expectation #1: EXPECT_CALL(store, Get(2))..." % (PLACE, first + 4),
            "         Expected: all pre-requisites are satisfied",
            "           Actual: the following immediate pre-requisites are not satisfied:",
            "%s:%d: pre-requisite #0" % (PLACE, first + 3),
            "                   (end of pre-requisites)",
            "         Expected: to be called once",
            "           Actual: never called - unsatisfied and active"])
        # Get(1) then matches; Get(2) is never called again.
        self.assertEqual([p for p, _ in got], [self.at("MOCK_METHOD(int, Get, (int key), (override));"),
                                                "%s:%d:1" % (PLACE, first + 4)])
        got = reports(self.section("Sequences::EarlierStepsRetireFails"))
        self.assertEqual(len(got), 1)
        self.assertIn("         Expected: the expectation is active\n           Actual: it is retired\n"
                      "         Expected: to be called any number of times\n"
                      "           Actual: called once - satisfied and retired\n", got[0][1])

    def test_uninteresting_calls_by_strictness(self):
        self.assertEqual(reports(self.section("Uninteresting::StrictFails")), [
            (self.at("MOCK_METHOD(int, Get, (int key), (override));"),
             "Uninteresting mock function call - returning default value.\n"
             "    Function call: Get(5)\n          Returns: 0"),
            (self.at("MOCK_METHOD(void, Put, (int key, std::string value), (override));"),
             "Uninteresting mock function call - returning directly.\n"
             "    Function call: Put(1, \"x\")")])
        self.assertEqual(reports(self.section("Uninteresting::DefaultActionNamedFails")), [
            (self.at("MOCK_METHOD(int, Get, (int key), (override));"),
             "Uninteresting mock function call - taking default action specified at:\n"
             "%s:%d:\n    Function call: Get(5)\n          Returns: 3"
             % (PLACE, line_of("ON_CALL(store, Get(_)).WillByDefault(Return(3));")))])
        # The warnings of passing tests are their output, shown on request.
        r = run("--show-output", "--exact", "Uninteresting::NaggyWarns", "Uninteresting::NiceSaysNothing")
        self.assertEqual(r.status, 0, r)
        note = ("NOTE: You can safely ignore the above warning unless this call should not happen.  Do "
                "not suppress it by blindly adding an EXPECT_CALL() if you don't mean to enforce the "
                "call.  See https://github.com/google/googletest/blob/master/docs/gmock_cook_book.md"
                "#knowing-when-to-expect for details.\n")
        self.assertIn("---- Uninteresting::NaggyWarns stdout ----\n"
                      "\nGMOCK WARNING:\nUninteresting mock function call - returning default value.\n"
                      "    Function call: Get(5)\n          Returns: 0\n" + note +
                      "\nGMOCK WARNING:\nUninteresting mock function call - returning directly.\n"
                      "    Function call: Put(1, \"x\")\n" + note, r.out)
        self.assertNotIn("NiceSaysNothing stdout", r.out)

    def test_verification_and_threads(self):
        self.assertEqual([t.split("\n")[0] for _, t in
                          reports(self.section("Verification::VerifyAndClearFails"))],
                         ["Actual function call count doesn't match EXPECT_CALL(store, Get(1))..."])
        self.assertIn("\nGMOCK WARNING:\nUninteresting mock function call",
                      self.section("Verification::VerifyAndClearFails"))
        got = reports(self.section("Threads::UnexpectedOnAThreadOfTheTestFails"))
        self.assertEqual(len(got), 1)
        self.assertTrue(got[0][1].startswith("Unexpected mock function call - returning default value.\n"
                                             "    Function call: Get(2)\n"), got)
        self.assertIn("thread '<unnamed>'", self.section("Threads::UnexpectedOnAThreadOfTheTestFails"))

    def test_parallel_runs_keep_mocks_apart(self):
        # Each test's mocks are its own: run many times over, in parallel, the
        # verdicts stay those of one test at a time.
        one = verdicts(run("--test-threads", "1").out)
        for _ in range(3):
            self.assertEqual(verdicts(run("--test-threads", "16").out), one)


LEAKS = r"""#include <gmock/gmock.h>
#include <gtest/gtest.h>
struct Port {
  MOCK_METHOD(int, Read, ());
};
TEST(Leaks, Leaked) {
  auto* kept = new Port;
  EXPECT_CALL(*kept, Read()).Times(testing::AnyNumber());
  auto* allowed = new Port;
  testing::Mock::AllowLeak(allowed);
  EXPECT_CALL(*allowed, Read()).Times(testing::AnyNumber());
  auto* defaults = new Port;
  ON_CALL(*defaults, Read()).WillByDefault(testing::Return(1));
  new Port;  // no expectation: nothing to verify
}
TEST(Leaks, Destroyed) {
  Port port;
  EXPECT_CALL(port, Read());
  port.Read();
}
"""

LEAK_REPORT = (
    "\n"
    "t.cpp:8: ERROR: this mock object (used in test Leaks.Leaked) should be deleted but never is. "
    "Its address is @0x(address).\n"
    "t.cpp:13: ERROR: this mock object (used in test Leaks.Leaked) should be deleted but never is. "
    "Its address is @0x(address).\n"
    "ERROR: 2 leaked mock objects found at program exit. Expectations on a mock object are verified "
    "when the object is destructed. Leaking a mock means that its expectations aren't verified, "
    "which is usually a test bug. If you really intend to leak a mock, you can suppress this error "
    "using testing::Mock::AllowLeak(mock_object), or you may use a fake or stub instead of a mock.\n")


def vorn_build_command(source, out):
    from test_gtest_compat import FLAGS, LIB_DIR, SYSTEM_LIBS
    libs = [os.path.join(LIB_DIR, "lib%s.a" % n)
            for n in ("vorn_gtest_main", "vorn_gtest", "vorn_runner", "vorn_rt")]
    return [CXX, "-std=c++20", "-O1"] + FLAGS + ["-I" + COMPAT_INCLUDE,
                                                 "-I" + os.path.join(harness.SOURCE_DIR, "src"),
                                                 source] + libs + SYSTEM_LIBS + ["-pthread", "-o", out]


def build_and_run(test, program, env=None):
    """`program` built against this build's libraries in a directory of its
    own, as t.cpp, and run."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "t.cpp"), "w", encoding="utf-8") as f:
            f.write(program)
        b = subprocess.run(vorn_build_command("t.cpp", os.path.join(d, "t")), cwd=d,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        test.assertEqual(b.returncode, 0, b.stdout)
        return run(fixture=os.path.join(d, "t"), env=env)


def googletest_with_gmock_missing():
    if GMOCK_MISSING:
        return GMOCK_MISSING
    if not os.environ.get("VORN_GTEST_LIB_DIR"):
        return "VORN_GTEST_LIB_DIR is not set (run through ctest)"
    return None


MISSING = googletest_with_gmock_missing()


@unittest.skipIf(not os.environ.get("VORN_GTEST_LIB_DIR"), "VORN_GTEST_LIB_DIR is not set")
class LeakedMocks(unittest.TestCase):
    """A mock with expectations or default actions that is never destroyed is
    reported when the program ends, which then fails, its tests passed."""

    def test_reported_at_the_end_of_the_program(self):
        env = {}
        if "ASAN_OPTIONS" in os.environ:
            # The leaks are the point.
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"
        r = build_and_run(self, LEAKS, env)
        self.assertEqual(r.status, 101, r)
        self.assertIn("test result: ok. 2 passed; 0 failed;", r.out)
        self.assertEqual(without_addresses(r.err), LEAK_REPORT)


VORN_MATCHERS = r"""#include <gmock/gmock.h>
#include <vorn/matchers.hpp>
#include <vector>
struct Port {
  MOCK_METHOD(int, Read, (int n, std::vector<int> v));
};
TEST(VornMatchers, Fails) {
  Port port;
  EXPECT_CALL(port, Read(vorn::gt(4), vorn::elements_are(1, 2))).Times(testing::AnyNumber());
  port.Read(5, {1, 2});
  port.Read(3, {1, 3});
}
"""


@unittest.skipIf(not os.environ.get("VORN_GTEST_LIB_DIR"), "VORN_GTEST_LIB_DIR is not set")
class VornMatchers(unittest.TestCase):
    """vorn's matchers are matchers of mock arguments, their descriptions and
    explanations in the report."""

    def test_described_and_explained(self):
        r = build_and_run(self, VORN_MATCHERS)
        self.assertEqual(r.status, 101, r)
        start = r.out.index("---- VornMatchers::Fails stdout ----")
        section = r.out[start:r.out.index("\nfailures:\n", start)]
        self.assertEqual(reports(section), [(
            "t.cpp:5:1",
            "Unexpected mock function call - returning default value.\n"
            "    Function call: Read(3, { 1, 3 })\n"
            "          Returns: 0\n"
            "Google Mock tried the following 1 expectation, but it didn't match:\n"
            "\n"
            "t.cpp:9: EXPECT_CALL(port, Read(vorn::gt(4), vorn::elements_are(1, 2)))...\n"
            "  Expected arg #0: is greater than 4\n"
            "           Actual: 3\n"
            "  Expected arg #1: has 2 elements where element #0 is equal to 1 and element #1 is "
            "equal to 2\n"
            "           Actual: { 1, 3 }, element #1 is 3\n"
            "         Expected: to be called any number of times\n"
            "           Actual: called once - satisfied and active")])


# What each of them changes: this compiles under both.
COMPILES = ("struct M { MOCK_METHOD(int, F, (int)); MOCK_METHOD(const int&, G, ()); };\n"
            "void t(M& m, const int& i) {\n"
            "  EXPECT_CALL(m, F(1)).WillOnce(testing::Return(1)).WillOnce(testing::ReturnArg<0>());\n"
            "  EXPECT_CALL(m, G()).WillOnce(testing::ReturnRef(i));\n"
            "}\n")

COMPILE_FAILURES = [
    # An action whose result the function cannot return.
    "struct M { MOCK_METHOD(void, F, ()); };\n"
    "void t(M& m) { EXPECT_CALL(m, F()).WillOnce(testing::Return(1)); }\n",
    # EXPECT_CALL without arguments on an overloaded function.
    "struct M { MOCK_METHOD(int, F, (int)); MOCK_METHOD(int, F, (double)); };\n"
    "void t(M& m) { EXPECT_CALL(m, F); }\n",
    # More matchers than arguments.
    "struct M { MOCK_METHOD(int, F, (int)); };\n"
    "void t(M& m) { EXPECT_CALL(m, F(1, 2)); }\n",
    # A qualifier that does not exist.
    "struct M { MOCK_METHOD(int, F, (int), (constant)); };\n",
    # override of nothing.
    "struct M { MOCK_METHOD(int, F, (int), (override)); };\n",
    # A reference to a temporary.
    "struct M { MOCK_METHOD(const int&, F, ()); };\n"
    "void t(M& m) { EXPECT_CALL(m, F()).WillOnce(testing::ReturnRef(1)); }\n",
    # The argument of a mock function that has none.
    "struct M { MOCK_METHOD(int, F, ()); };\n"
    "void t(M& m) { EXPECT_CALL(m, F()).WillOnce(testing::ReturnArg<0>()); }\n",
]


class Misuse(unittest.TestCase):
    """Misuses that gMock refuses stop the build here too (and, where it is
    installed, still stop it under gMock: the table stays honest)."""

    def compile(self, source, flags):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write("#include <gmock/gmock.h>\n" + source)
            cmd = [CXX, "-std=c++20", "-fsyntax-only"] + flags + [path]
            return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_refused_like_gmock(self):
        upstream = None if MISSING else [f for f in upstream_flags(gmock=True)
                                         if f.startswith(("-I", "-stdlib"))]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            ours = list(pool.map(lambda s: self.compile(s, COMPAT_FLAGS), [COMPILES] + COMPILE_FAILURES))
            theirs = list(pool.map(lambda s: self.compile(s, upstream), [COMPILES] + COMPILE_FAILURES)) \
                if upstream is not None else [None] * (1 + len(COMPILE_FAILURES))
        self.assertEqual(ours.pop(0).returncode, 0)
        if upstream is not None:
            self.assertEqual(theirs.pop(0).returncode, 0)
        else:
            theirs.pop(0)
        for source, o, t in zip(COMPILE_FAILURES, ours, theirs):
            with self.subTest(source=source):
                self.assertNotEqual(o.returncode, 0, o.stderr)
                if t is not None:
                    self.assertNotEqual(t.returncode, 0, "gMock accepts it")

    def test_the_fixture_compiles_without_warnings(self):
        b = subprocess.run([CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror"] +
                           COMPAT_FLAGS + [SOURCE],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(b.returncode, 0, b.stdout)


# "path:line: Failure\n{text}" (or "unknown file: Failure") up to the next
# failure or the end of the test in GoogleTest's output.
UPSTREAM_FAILURE = re.compile(
    r"^(\S+?:\d+|unknown file): Failure\n(.*?)\n(?=\S+?:\d+: Failure\n|unknown file: Failure\n|"
    r"\[  FAILED  \] |\[       OK \] )", re.M | re.S)
UPSTREAM_TEST = re.compile(r"^\[ RUN      \] (\S+)\n(.*?^\[ +(?:OK|FAILED) +\] )\1", re.M | re.S)


@unittest.skipIf(MISSING, MISSING or "")
class AgainstGmock(unittest.TestCase):
    """The mock suite built against GoogleTest with gMock: the same verdicts,
    and for each test the same failure texts in the same order."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vorn-gmock-")
        cls.upstream = os.path.join(cls.work, "mocks")
        b = subprocess.run([CXX, "-std=c++20", "-O1", SOURCE] + upstream_flags(gmock=True) +
                           ["-o", cls.upstream],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        assert b.returncode == 0, b.stdout
        p = subprocess.run([cls.upstream], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=120, env={k: v for k, v in os.environ.items()
                                             if not k.startswith("GTEST_")})
        cls.upstream_status = p.returncode
        cls.upstream_out = p.stdout.replace(os.path.join(harness.SOURCE_DIR, ""), "")
        cls.ours = run("--test-threads", "4")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_same_verdicts(self):
        up = {re.sub(r"[/.]", "::", n): {"OK": "ok", "FAILED": "FAILED"}[v] for v, n in
              re.findall(r"^\[ +(OK|FAILED) +\] (\S+) \(\d+ ms\)$", self.upstream_out, re.M)}
        self.assertEqual(len(up), 30, self.upstream_out)
        self.assertEqual(verdicts(self.ours.out), up)
        self.assertEqual((self.upstream_status != 0, self.ours.status != 0), (True, True))

    def test_same_failure_texts(self):
        tests = UPSTREAM_TEST.findall(self.upstream_out)
        self.assertEqual(len(tests), 30, self.upstream_out)
        self.assertEqual(sum(len(UPSTREAM_FAILURE.findall(body)) for _, body in tests), 22)
        for name, body in tests:
            vorn_name = name.replace(".", "::")
            with self.subTest(test=name):
                theirs = [(place, text.lstrip("\n")) for place, text in UPSTREAM_FAILURE.findall(body)]
                out = self.ours.out
                start = out.find("---- %s stdout ----" % vorn_name)
                if start < 0:
                    self.assertEqual(theirs, [])
                    continue
                end = out.find("\n---- ", start + 1)
                section = out[start:end if end >= 0 else out.index("\nfailures:\n", start)]
                ours = reports(section)
                self.assertEqual([without_addresses(t) for _, t in ours],
                                 [without_addresses(t) for _, t in theirs])
                # Where GoogleTest knows the place, it is the same; a call
                # no expectation took is placed at its MOCK_METHOD here.
                for (our_place, _), (their_place, _) in zip(ours, theirs):
                    if their_place == "unknown file":
                        self.assertRegex(our_place, r"mocks\.cpp:\d+:1$")
                        line = int(our_place.split(":")[-2])
                        with open(SOURCE, encoding="utf-8") as f:
                            self.assertIn("MOCK_METHOD", f.read().split("\n")[line - 1])
                    else:
                        self.assertEqual(our_place, their_place + ":1")


if __name__ == "__main__":
    unittest.main()
