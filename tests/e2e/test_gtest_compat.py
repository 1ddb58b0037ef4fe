"""GoogleTest suites on vorn: the compatibility library's semantics on a
purpose-built suite (fixture_gtest_semantics), and GoogleTest's own samples
built against GoogleTest and against our header, compared test by test."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

FIXTURE = "fixture_gtest_semantics"

# GoogleTest's own variables must not leak in from the caller either.
CLEAN = {name: None for name in (
    "GTEST_FILTER", "GTEST_OUTPUT", "GTEST_SHUFFLE", "GTEST_RANDOM_SEED", "GTEST_REPEAT",
    "GTEST_ALSO_RUN_DISABLED_TESTS", "GTEST_FAIL_FAST", "GTEST_BRIEF", "GTEST_COLOR",
    "GTEST_BREAK_ON_FAILURE", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX")}


def run(*args, env=None, **kw):
    full = dict(CLEAN)
    full.update(env or {})
    return harness.run(FIXTURE, *args, env=full, **kw)


RESULT = re.compile(r"^test (\S+) \.\.\. (ok|FAILED|ignored)", re.M)


def verdicts(text):
    return dict(RESULT.findall(text))


LISTING = """\
Checks.
  Pass
  NonFatalGoesOn
  FatalReturnsFromTheHelperOnly
  Traced
  Throws
  Skips
  DISABLED_Off
  FailureOnAThreadOfTheTest
Info.
  KnowsItsName
Counted.
  A
  B
  C
  D
  E
  F
  G
  H
Containers/0.  # TypeParam = std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >
  StartEmpty
Containers/1.  # TypeParam = std::vector<int, std::allocator<int> >
  StartEmpty
Builtin/Numbers/0.  # TypeParam = int
  ZeroIsZero
  OneIsNotZero
Builtin/Numbers/1.  # TypeParam = double
  ZeroIsZero
  OneIsNotZero
Small/Sizes.
  ArePositive/0  # GetParam() = 1
  ArePositive/1  # GetParam() = 2
Named/Sizes.
  ArePositive/n10  # GetParam() = 10
  ArePositive/n20  # GetParam() = 20
Pairs.
  Hold/0  # GetParam() = (false, 0)
  Hold/1  # GetParam() = (false, 7)
  Hold/2  # GetParam() = (true, 0)
  Hold/3  # GetParam() = (true, 7)
"""


class Semantics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.full = run("--test-threads", "4")

    def test_verdicts_and_names(self):
        r = self.full
        self.assertEqual(r.status, 101, r)
        v = verdicts(r.out)
        self.assertEqual(len(v), 31, r.out)
        failed = sorted(n for n, x in v.items() if x == "FAILED")
        self.assertEqual(failed, [
            "Checks::FailureOnAThreadOfTheTest", "Checks::FatalReturnsFromTheHelperOnly",
            "Checks::NonFatalGoesOn", "Checks::Throws", "Checks::Traced"])
        self.assertEqual(sorted(n for n, x in v.items() if x == "ignored"),
                         ["Checks::DISABLED_Off", "Checks::Skips"])
        for name in ("Builtin::Numbers::1::OneIsNotZero", "Containers::0::StartEmpty",
                     "Named::Sizes::ArePositive::n20", "Small::Sizes::ArePositive::1",
                     "Pairs::Hold::3", "Counted::H", "Info::KnowsItsName"):
            self.assertEqual(v.get(name), "ok", name)
        self.assertIn("test Checks::Skips ... ignored, not today\n", r.out)
        self.assertIn("24 passed; 5 failed; 2 ignored", r.out)

    def section(self, name):
        out = self.full.out
        start = out.index("---- %s stdout ----" % name)
        end = out.find("\n---- ", start + 1)
        return out[start:end if end >= 0 else out.index("\nfailures:\n", start)]

    def test_non_fatal_failures_go_on_with_their_messages(self):
        s = self.section("Checks::NonFatalGoesOn")
        self.assertIn("Expected equality of these values:\n  1 + 1\n    Which is: 2\n"
                      "  x\n    Which is: 3\nfirst 1\n", s)
        self.assertIn("after the first failure\n", s)
        self.assertIn("Value of: x == 4\n  Actual: false\nExpected: true\nsecond\n", s)
        self.assertIn("panicked at tests/fixtures/gtest/semantics.cpp:29:", s)

    def test_fatal_failure_returns_from_the_current_function(self):
        s = self.section("Checks::FatalReturnsFromTheHelperOnly")
        self.assertIn("Expected equality of these values:\n  3\n  4\nin a helper\n", s)
        self.assertNotIn("not reached", s)
        self.assertIn("the caller goes on; HasFatalFailure: 1\n", s)

    def test_trace_thread_and_exception(self):
        self.assertIn("Google Test trace:\ntests/fixtures/gtest/semantics.cpp:45: outer context\n",
                      self.section("Checks::Traced"))
        s = self.section("Checks::FailureOnAThreadOfTheTest")
        self.assertIn("from a thread\n", s)
        self.assertIn("HasFailure: 1\n", s)
        self.assertIn('C++ exception with description "boom" thrown in the test body.\n',
                      self.section("Checks::Throws"))

    def test_suite_set_up_once_and_tear_down_after_its_last_test(self):
        out = self.full.out
        self.assertTrue(out.startswith("environment set up\n"), out[:200])
        self.assertIn("environment torn down: suite set-ups 1, tear-downs 1, "
                      "tests finished at the tear-down 8\n", out)
        self.assertLess(out.index("test result:"), out.index("environment torn down"))
        # The marker GoogleTest prints for a skipped test, for CMake's
        # gtest_discover_tests.
        self.assertTrue(out.endswith("[  SKIPPED ] Checks.Skips\n"), out[-200:])

    def test_also_run_disabled_tests(self):
        r = run("--gtest_filter=Checks.DISABLED_Off", "--gtest_also_run_disabled_tests")
        self.assertEqual(verdicts(r.out), {"Checks::DISABLED_Off": "FAILED"}, r)
        self.assertIn("a disabled test ran", r.out)

    def test_listing_in_googletest_format(self):
        r = run("--gtest_list_tests")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual(r.out, LISTING)
        r = run("--gtest_list_tests", "--gtest_filter=*Numbers*.*Zero*:Pairs.*-*/1.*:*/3")
        self.assertEqual(r.out, "Builtin/Numbers/0.  # TypeParam = int\n  ZeroIsZero\n"
                         "  OneIsNotZero\nPairs.\n  Hold/0  # GetParam() = (false, 0)\n"
                         "  Hold/1  # GetParam() = (false, 7)\n  Hold/2  # GetParam() = (true, 0)\n")

    def test_filter_selects_googletest_names(self):
        cases = [
            # (filter, expected vorn names)
            ("Counted.A:Info.*", ["Counted::A", "Info::KnowsItsName"]),
            ("Small/Sizes.ArePositive/?", ["Small::Sizes::ArePositive::0",
                                           "Small::Sizes::ArePositive::1"]),
            ("*Sizes*-Small/*", ["Named::Sizes::ArePositive::n10", "Named::Sizes::ArePositive::n20"]),
            ("-*.*", []),
        ]
        for pattern, names in cases:
            for how in ("flag", "variable"):
                with self.subTest(pattern=pattern, how=how):
                    if how == "flag":
                        r = run("--gtest_filter=" + pattern)
                    else:
                        r = run(env={"GTEST_FILTER": pattern})
                    self.assertEqual(r.status, 0, r)
                    self.assertEqual(sorted(verdicts(r.out)), names)
                    self.assertIn("%d filtered out" % (31 - len(names)), r.out)
        # With the runner's own filters too, both must select a test.
        r = run("--gtest_filter=Counted.*", "Counted::B", "Info")
        self.assertEqual(sorted(verdicts(r.out)), ["Counted::B"], r)

    def test_shards_from_googletest_variables(self):
        seen = []
        for index in ("0", "1", "2"):
            r = run("--gtest_filter=Counted.*",
                    env={"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": index})
            self.assertEqual(r.status, 0, r)
            seen += verdicts(r.out)
        self.assertEqual(sorted(seen), ["Counted::" + c for c in "ABCDEFGH"])
        r = run(env={"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": "3"})
        self.assertEqual((r.status, r.out), (101, ""))
        self.assertEqual(r.err, "error: GTEST_SHARD_INDEX is `3`, should be an integer in [0, 3) "
                         "(GTEST_TOTAL_SHARDS is `3`)\n")

    def test_xml_output_is_the_junit_document(self):
        with tempfile.TemporaryDirectory() as d:
            for value, path in (("xml:%s/r.xml" % d, "r.xml"), ("xml:%s/" % d, FIXTURE + ".xml")):
                r = run("--gtest_filter=Info.*:Checks.Pass", "--gtest_output=" + value)
                self.assertEqual(r.status, 0, r)
                with open(os.path.join(d, path), encoding="utf-8") as f:
                    xml = f.read()
                self.assertTrue(xml.startswith('<?xml version="1.0" encoding="UTF-8"?>'), xml)
                self.assertIn('<testcase classname="Info" name="KnowsItsName"', xml)
                self.assertIn('<testcase classname="Checks" name="Pass"', xml)
            r = run("--gtest_filter=Info.*", env={"GTEST_OUTPUT": "xml"}, cwd=d)
            self.assertEqual(r.status, 0, r)
            self.assertTrue(os.path.exists(os.path.join(d, "test_detail.xml")))

    def test_flags_that_change_the_run(self):
        r = run("--gtest_filter=Info.*", "--gtest_repeat=2")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.out.count("Repeating all tests (iteration"), 2)
        self.assertIn("Repeating all tests (iteration 2) . . .\n", r.out)
        r = run("--gtest_filter=Checks.*", "--gtest_fail_fast", "--test-threads", "1")
        self.assertEqual(r.status, 101)
        self.assertEqual(list(verdicts(r.out).values()).count("FAILED"), 1, r.out)
        r = run("--gtest_filter=Counted.*", "--gtest_brief")
        self.assertIn("running 8 tests\n........\n", r.out)
        r = run("--gtest_filter=Counted.*", "--gtest_shuffle", "--gtest_random_seed=7")
        self.assertIn("shuffle seed: 7", r.out)
        for accepted in ("--gtest_color=no", "--gtest_break_on_failure", "--gtest_color=yes"):
            self.assertEqual(run("--gtest_filter=Info.*", accepted).status, 0, accepted)

    def test_bad_flags_are_refused(self):
        cases = [
            (["--gtest_repeat=two"], "error: --gtest_repeat must be an integer (was `two`)\n"),
            (["--gtest_color=purple"], "error: --gtest_color must be yes, no or auto (was `purple`)\n"),
            (["--gtest_output=json:r.json"],
             "error: --gtest_output supports xml only (was `json:r.json`); for JSON use --format json\n"),
            (["--gtest_print_utf8=0"],
             "error: unsupported GoogleTest flag `--gtest_print_utf8=0` (see --help for those accepted)\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual((r.status, r.out, r.err), (101, "", err))

    def test_help_documents_the_googletest_flags(self):
        r = run("--help")
        self.assertEqual(r.status, 0)
        self.assertIn("\nGoogleTest flags (", r.out)
        self.assertIn("--gtest_filter=POSITIVE[-NEGATIVE]", r.out)
        # A plain vorn executable's help is unchanged.
        plain = harness.run("vorn_models_tests", "--help")
        self.assertNotIn("--gtest_", plain.out)

    def test_runner_listing_and_exact_names(self):
        r = run("--list", "Pairs")
        self.assertEqual(r.out, "Pairs::Hold::0: test\nPairs::Hold::1: test\n"
                         "Pairs::Hold::2: test\nPairs::Hold::3: test\n\n4 tests, 0 benchmarks\n")
        r = run("--exact", "Builtin::Numbers::1::ZeroIsZero")
        self.assertEqual(verdicts(r.out), {"Builtin::Numbers::1::ZeroIsZero": "ok"})


if __name__ == "__main__":
    harness.main()
