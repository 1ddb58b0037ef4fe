"""GoogleTest suites on vorn: the compatibility library's semantics on a
purpose-built suite (fixture_gtest_semantics), and GoogleTest's own samples
built against GoogleTest and against our header, compared test by test."""

import atexit
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

FIXTURE = "fixture_gtest_semantics"

# GoogleTest's own variables must not leak in from the caller either.
CLEAN = {name: None for name in (
    "GTEST_FILTER", "GTEST_OUTPUT", "GTEST_SHUFFLE", "GTEST_RANDOM_SEED", "GTEST_REPEAT",
    "GTEST_ALSO_RUN_DISABLED_TESTS", "GTEST_FAIL_FAST", "GTEST_BRIEF", "GTEST_COLOR",
    "GTEST_BREAK_ON_FAILURE", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE",
    "GTEST_PRINT_TIME", "GTEST_PRINT_UTF8", "GTEST_STACK_TRACE_DEPTH", "GTEST_CATCH_EXCEPTIONS",
    "GTEST_THROW_ON_FAILURE", "GTEST_INSTALL_FAILURE_SIGNAL_HANDLER",
    "GTEST_SHOW_INTERNAL_STACK_FRAMES", "GTEST_RECREATE_ENVIRONMENTS_WHEN_REPEATING",
    "GTEST_DEATH_TEST_STYLE", "TEST_SHARD_STATUS_FILE", "TESTBRIDGE_TEST_RUNNER_FAIL_FAST",
    # testing::TempDir() reads them.
    "TEST_TMPDIR", "TMPDIR")}

# Type names as the standard library of the build spells them, and as
# GoogleTest built with that library shows them: libc++ keeps its inline
# namespace inside template arguments and closes them without a space.
if os.environ.get("VORN_STDLIB") == "libc++":
    STRING_TYPE = "std::basic_string<char, std::__1::char_traits<char>, std::__1::allocator<char>>"
    INT_VECTOR_TYPE = "std::vector<int, std::__1::allocator<int>>"
else:
    STRING_TYPE = "std::basic_string<char, std::char_traits<char>, std::allocator<char> >"
    INT_VECTOR_TYPE = "std::vector<int, std::allocator<int> >"


def run(*args, env=None, **kw):
    return run_fixture(FIXTURE, *args, env=env, **kw)


def run_fixture(name, *args, env=None, **kw):
    full = dict(CLEAN)
    full.update(env or {})
    return harness.run(name, *args, env=full, **kw)


def line_of(needle):
    """The line of the fixture's source where `needle` first stands."""
    with open(os.path.join(harness.SOURCE_DIR, "tests", "fixtures", "gtest", "semantics.cpp"),
              encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if needle in line:
                return number
    raise AssertionError(needle)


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
  TempDirAndTypes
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
Containers/0.  # TypeParam = {string}
  StartEmpty
Containers/1.  # TypeParam = {int_vector}
  StartEmpty
Builtin/Numbers/0.  # TypeParam = int
  ZeroIsZero
  OneIsNotZero
Builtin/Numbers/1.  # TypeParam = double
  ZeroIsZero
  OneIsNotZero
Messages.
  EachKind
NamedTypes/int.  # TypeParam = int
  Work
NamedTypes/other1.  # TypeParam = char
  Work
BadSuite.
  A
  B
SkippedFixture.
  Body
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
Printed/Widths.
  AreSmall/1  # GetParam() = 1
  AreSmall/22  # GetParam() = 22
Old/Legacy.
  SetUpOnce/0  # GetParam() = 1
  SetUpOnce/1  # GetParam() = 2
""".replace("{string}", STRING_TYPE).replace("{int_vector}", INT_VECTOR_TYPE)

# The texts GoogleTest 1.12 gives these failures (Messages.EachKind, in
# order), each following the report's first line.
MESSAGES = [
    "Expected: (x) != (3), actual: 3 vs 3",
    "Expected: (x) < (2), actual: 3 vs 2",
    "Value of: x == 3\n  Actual: true\nExpected: false",
    'Expected equality of these values:\n  "a"\n  s.c_str()\n    Which is: "abc"',
    'Expected: ("abc") != (s.c_str()), actual: "abc" vs "abc"',
    'Expected equality of these values:\n  "ABD"\n  s.c_str()\n    Which is: "abc"\nIgnoring case',
    "Expected equality of these values:\n  1.0f\n    Which is: 1\n  1.1f\n    Which is: 1.1",
    "Expected equality of these values:\n  1.0\n    Which is: 1\n  1.1\n"
    "    Which is: 1.1000000000000001",
    "The difference between 1.0 and 1.5 is 0.5, which exceeds 0.1, where\n1.0 evaluates to 1,\n"
    "1.5 evaluates to 1.5, and\n0.1 evaluates to 0.10000000000000001.",
    "Expected: x++ throws an exception of type std::runtime_error.\n  Actual: it throws nothing.",
    'Expected: throw std::logic_error("le") throws an exception of type std::runtime_error.\n'
    '  Actual: it throws std::logic_error with description "le".',
    "Expected: x++ throws an exception.\n  Actual: it doesn't.",
    'Expected: throw std::logic_error("le") doesn\'t throw an exception.\n'
    '  Actual: it throws std::logic_error with description "le".',
    'Expected equality of these values:\n  s\n    Which is: "abc"\n  "abd"',
    "greater(1, x) evaluates to false, where\n1 evaluates to 1\nx evaluates to 5",
    "x is odd: 5",
    'Value of: testing::AssertionFailure() << "custom"\n  Actual: false (custom)\nExpected: true',
    "Expected equality of these values:\n  (std::vector<int>{1, 2})\n    Which is: { 1, 2 }\n"
    "  (std::vector<int>{1, 3})\n    Which is: { 1, 3 }",
    "Failed\nat",
]


class Semantics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.full = run("--test-threads", "4")

    def test_verdicts_and_names(self):
        r = self.full
        self.assertEqual(r.status, 101, r)
        v = verdicts(r.out)
        self.assertEqual(len(v), 42, r.out)
        failed = sorted(n for n, x in v.items() if x == "FAILED")
        self.assertEqual(failed, [
            "BadSuite::A", "BadSuite::B", "Checks::FailureOnAThreadOfTheTest",
            "Checks::FatalReturnsFromTheHelperOnly", "Checks::NonFatalGoesOn", "Checks::Throws",
            "Checks::Traced", "Messages::EachKind"])
        self.assertEqual(sorted(n for n, x in v.items() if x == "ignored"),
                         ["Checks::DISABLED_Off", "Checks::Skips", "SkippedFixture::Body"])
        for name in ("Builtin::Numbers::1::OneIsNotZero", "Containers::0::StartEmpty",
                     "Named::Sizes::ArePositive::n20", "Small::Sizes::ArePositive::1",
                     "Pairs::Hold::3", "Counted::H", "Info::KnowsItsName",
                     "NamedTypes::int::Work", "NamedTypes::other1::Work",
                     "Printed::Widths::AreSmall::22", "Old::Legacy::SetUpOnce::1"):
            self.assertEqual(v.get(name), "ok", name)
        self.assertIn("test Checks::Skips ... ignored, not today\n", r.out)
        self.assertIn("31 passed; 8 failed; 3 ignored", r.out)
        self.assertIn("test SkippedFixture::Body ... ignored, the fixture skips\n", r.out)

    def test_an_exit_after_the_run_keeps_its_status(self):
        # The environment's TearDown calls exit(0) once the run is over.
        for filt, status, summary in (("Exit.*", 101, "1 passed; 1 failed"),
                                      ("Exit.Passes", 0, "1 passed; 0 failed")):
            with self.subTest(filter=filt):
                r = harness.run("fixture_gtest_exit_after_run", "--gtest_filter=" + filt,
                                env=dict(CLEAN))
                self.assertEqual(r.status, status, r)
                self.assertIn("test result: %s. %s;" % ("FAILED" if status else "ok", summary),
                              r.out)
                self.assertIn("tearing down with exit(0)\n", r.out)
                self.assertEqual(r.err, "", r)

    def test_an_exception_whose_what_gives_null_fails_its_test_only(self):
        r = harness.run("fixture_gtest_broken_what", env=dict(CLEAN))
        self.assertEqual(r.status, 101, r)
        self.assertIn("test result: FAILED. 1 passed; 4 failed;", r.out)
        for text in ('C++ exception with description "" thrown in the test body.\n',
                     "  Actual: it throws (anonymous namespace)::Broken with description \"\".\n",
                     "    Result: threw an exception.\n"):
            self.assertIn(text, r.out)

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
        self.assertIn("panicked at tests/fixtures/gtest/semantics.cpp:%d:" %
                      line_of('EXPECT_EQ(1 + 1, x) << "first "'), s)

    def test_fatal_failure_returns_from_the_current_function(self):
        s = self.section("Checks::FatalReturnsFromTheHelperOnly")
        self.assertIn("Expected equality of these values:\n  3\n  4\nin a helper\n", s)
        self.assertNotIn("not reached", s)
        self.assertIn("the caller goes on; HasFatalFailure: 1\n", s)

    def test_failure_texts_are_googletests(self):
        s = self.section("Messages::EachKind")
        reports = re.split(r"\n\nthread 'Messages::EachKind' \(\d+\) panicked at ([^\n]*):\n", s)[1:]
        places = reports[0::2]
        texts = [t.replace("\nnote: run with `VORN_BACKTRACE=1` environment variable to display a "
                           "backtrace", "").rstrip("\n") for t in reports[1::2]]
        self.assertEqual(texts, MESSAGES)
        self.assertEqual(places[-1], "elsewhere.cc:12:1")

    def test_trace_thread_and_exception(self):
        self.assertIn("Google Test trace:\ntests/fixtures/gtest/semantics.cpp:%d: outer context\n"
                      % line_of('SCOPED_TRACE("outer context")'), self.section("Checks::Traced"))
        s = self.section("Checks::FailureOnAThreadOfTheTest")
        self.assertIn("from a thread\n", s)
        self.assertIn("HasFailure: 1\n", s)
        self.assertIn('C++ exception with description "boom" thrown in the test body.\n',
                      self.section("Checks::Throws"))

    def test_suite_set_up_once_and_tear_down_after_its_last_test(self):
        out = self.full.out
        self.assertTrue(out.startswith("environment set up\n"), out[:200])
        self.assertIn("environment torn down: suite set-ups 1, tear-downs 1, "
                      "tests finished at the tear-down 8, fixture tear-downs after a skip 1\n", out)
        self.assertLess(out.index("test result:"), out.index("environment torn down"))
        # The marker GoogleTest prints for a skipped test, for CMake's
        # gtest_discover_tests.
        self.assertTrue(out.endswith("[  SKIPPED ] Checks.Skips\n[  SKIPPED ] SkippedFixture.Body\n")
                        or out.endswith("[  SKIPPED ] SkippedFixture.Body\n[  SKIPPED ] Checks.Skips\n"),
                        out[-200:])

    def test_a_failing_suite_set_up_fails_each_test(self):
        a, b = self.section("BadSuite::A"), self.section("BadSuite::B")
        first, other = (a, b) if "the suite's set-up fails" in a else (b, a)
        self.assertIn("Failed\nthe suite's set-up fails\n", first)
        self.assertRegex(other, r"SetUpTestSuite\(\) of the test suite BadSuite failed \(in the test "
                                r"BadSuite\.[AB], whose output shows the failure\)\n")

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
            ("Counted.A:Info.*", ["Counted::A", "Info::KnowsItsName", "Info::TempDirAndTypes"]),
            ("Small/Sizes.ArePositive/?", ["Small::Sizes::ArePositive::0",
                                           "Small::Sizes::ArePositive::1"]),
            ("*Sizes*-Small/*", ["Named::Sizes::ArePositive::n10", "Named::Sizes::ArePositive::n20"]),
            ("-*.*", []),
            # An empty positive part is "*" only before a negative part: the
            # empty filter selects nothing, as under GoogleTest (it selected
            # every test).
            ("Counted.A-", ["Counted::A"]),
            ("", []),
            (":", []),
        ]
        for pattern, names in cases:
            # TESTBRIDGE_TEST_ONLY is how Bazel's --test_filter arrives;
            # GoogleTest reads it as its filter. Empty, it is unset, as every
            # variable of the build protocol.
            for how in ("flag", "variable") + (("bridge",) if pattern else ()):
                with self.subTest(pattern=pattern, how=how):
                    if how == "flag":
                        r = run("--gtest_filter=" + pattern)
                    elif how == "variable":
                        r = run(env={"GTEST_FILTER": pattern})
                    else:
                        r = run(env={"TESTBRIDGE_TEST_ONLY": pattern})
                    self.assertEqual(r.status, 0, r)
                    self.assertEqual(sorted(verdicts(r.out)), names)
                    self.assertIn("%d filtered out" % (42 - len(names)), r.out)
        r = run(env={"TESTBRIDGE_TEST_ONLY": ""})
        self.assertEqual(len(verdicts(r.out)), 42, r)
        # With the runner's own filters too, both must select a test.
        r = run("--gtest_filter=Counted.*", "Counted::B", "Info")
        self.assertEqual(sorted(verdicts(r.out)), ["Counted::B"], r)
        # The filter of GoogleTest's own, flag or variable, wins over the
        # bridge, as with GoogleTest.
        for args, env in ((["--gtest_filter=Counted.A"], {}), ([], {"GTEST_FILTER": "Counted.A"})):
            env["TESTBRIDGE_TEST_ONLY"] = "Info.*"
            r = run(*args, env=env)
            self.assertEqual(sorted(verdicts(r.out)), ["Counted::A"], r)

    def test_shards_from_googletest_variables(self):
        seen = []
        for index in ("0", "1", "2"):
            r = run("--gtest_filter=Counted.*",
                    env={"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": index})
            self.assertEqual(r.status, 0, r)
            seen += verdicts(r.out)
        self.assertEqual(sorted(seen), ["Counted::" + c for c in "ABCDEFGH"])
        # Read as the build system's pair is: a '+' and leading zeros,
        # however many (twenty digits were refused as no positive integer).
        r = run("--gtest_filter=Counted.*",
                env={"GTEST_TOTAL_SHARDS": "+0000000000000000000003", "GTEST_SHARD_INDEX": "00000000000000000001"})
        self.assertEqual(r.status, 0, r)
        self.assertEqual(sorted(verdicts(r.out)), ["Counted::B", "Counted::E", "Counted::H"])
        r = run(env={"GTEST_TOTAL_SHARDS": "3", "GTEST_SHARD_INDEX": "3"})
        self.assertEqual((r.status, r.out), (101, ""))
        self.assertEqual(r.err, "error: GTEST_SHARD_INDEX is `3`, should be an integer in [0, 3) "
                         "(GTEST_TOTAL_SHARDS is `3`)\n")

    def test_shard_status_file_from_googletests_variable(self):
        # GoogleTest touches it, sharded or not, to say it knows of shards.
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "status")
            r = run("--gtest_filter=Info.*", env={"GTEST_SHARD_STATUS_FILE": path})
            self.assertEqual(r.status, 0, r)
            self.assertTrue(os.path.exists(path))
            # Not for a listing; the build system's own variable wins.
            os.remove(path)
            run("--gtest_list_tests", env={"GTEST_SHARD_STATUS_FILE": path})
            self.assertFalse(os.path.exists(path))
            own = os.path.join(d, "own")
            r = run("--gtest_filter=Info.*",
                    env={"GTEST_SHARD_STATUS_FILE": path, "TEST_SHARD_STATUS_FILE": own})
            self.assertEqual(r.status, 0, r)
            self.assertEqual((os.path.exists(path), os.path.exists(own)), (False, True))
            missing = os.path.join(d, "no", "status")
            r = run("--gtest_filter=Info.*", env={"GTEST_SHARD_STATUS_FILE": missing})
            self.assertEqual((r.status, r.out, r.err), (101, "", "error: cannot create the shard "
                             "status file `%s`: No such file or directory (os error 2, ENOENT)\n"
                             % missing))

    def test_xml_output_is_the_junit_document(self):
        with tempfile.TemporaryDirectory() as d:
            # Directories that do not exist yet are made, as GoogleTest makes them.
            for value, path in (("xml:%s/r.xml" % d, "r.xml"), ("xml:%s/" % d, FIXTURE + ".xml"),
                                ("xml:%s/new/deeper/r.xml" % d, "new/deeper/r.xml"),
                                ("xml:%s/reports/" % d, "reports/" + FIXTURE + ".xml")):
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

    def test_json_output_and_listing_documents_where_googletest_writes_them(self):
        # As GoogleTest names and places them: test_detail.json without a
        # path, <executable>.json in a directory, directories made on the way.
        with tempfile.TemporaryDirectory() as d:
            cases = [
                # (arguments, environment, the file, what it starts with)
                (["--gtest_output=json"], {}, "test_detail.json", '{\n  "tests": 2,\n  "failures"'),
                ([], {"GTEST_OUTPUT": "json:out/"}, "out/%s.json" % FIXTURE, '{\n  "tests": 2,'),
                (["--gtest_output=json:new/deeper/r.json"], {}, "new/deeper/r.json", "{\n"),
                (["--gtest_list_tests", "--gtest_output=json:l/"], {}, "l/%s.json" % FIXTURE,
                 '{\n  "tests": %d,\n  "name": "AllTests",' % len(RESULT.findall(self.full.out))),
                (["--gtest_list_tests", "--gtest_output=xml"], {}, "test_detail.xml",
                 '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="%d" name="AllTests">\n'
                 '  <testsuite name="Checks" tests="0">\n  </testsuite>\n'
                 % len(RESULT.findall(self.full.out))),
            ]
            for number, (args, env, path, start) in enumerate(cases):
                with self.subTest(args=args, env=env):
                    cwd = os.path.join(d, str(number))
                    os.mkdir(cwd)
                    r = run("--gtest_filter=Info.*", *args, env=env, cwd=cwd)
                    self.assertEqual(r.status, 0, r)
                    with open(os.path.join(cwd, path), encoding="utf-8") as f:
                        self.assertTrue(f.read().startswith(start), path)
                    # The listing on standard output is as without the document.
                    if "--gtest_list_tests" in args:
                        self.assertTrue(r.out.startswith("Info.\n  TempDirAndTypes\n"), r.out)
                    self.assertEqual(sorted(os.listdir(cwd)), [path.split("/")[0]])
            # A file that cannot be written (its directory is a file) fails
            # the run, saying so.
            with open(os.path.join(d, "file"), "w"):
                pass
            r = run("--gtest_filter=Info.*", "--gtest_output=json:%s/file/r.json" % d)
            self.assertEqual(r.status, 101, r)
            self.assertTrue(r.err.startswith("error: cannot write the report `%s/file/r.json`: "
                                             % d), r.err)

    def test_json_document_of_a_run_cut_short(self):
        # As GoogleTest has them: a test --gtest_fail_fast left out is run
        # and skipped, a disabled one not run and suppressed. One thread runs
        # the tests in the order of their names, so Store.FailsWithEscapes
        # fails after Gone.Filtered and Other.Skips.
        with tempfile.TemporaryDirectory() as d:
            r = run_fixture("fixture_gtest_documents", "--gtest_fail_fast", "--test-threads", "1",
                            "--gtest_output=json:%s/r.json" % d)
            self.assertEqual(r.status, 101, r)
            with open(os.path.join(d, "r.json"), encoding="utf-8") as f:
                document = json.load(f)
        seen = {suite["name"] + "." + test["name"]: (test["status"], test["result"])
                for suite in document["testsuites"] for test in suite["testsuite"]}
        self.assertEqual(seen, {
            "Store.Records": ("RUN", "SKIPPED"), "Store.FailsWithEscapes": ("RUN", "COMPLETED"),
            "Other.Skips": ("RUN", "SKIPPED"), "Other.DISABLED_Off": ("NOTRUN", "SUPPRESSED"),
            "Gone.Filtered": ("RUN", "COMPLETED"), "Text/Lines.AreShort/0": ("RUN", "SKIPPED"),
            "Text/Lines.AreShort/1": ("RUN", "SKIPPED")})
        self.assertEqual((document["tests"], document["failures"], document["disabled"]), (7, 1, 1))

    def test_properties_recorded_outside_every_test_stay_off_standard_output(self):
        # An environment's RecordProperty goes to GoogleTest's document only;
        # a test's also shows in its output.
        for args in (["--show-output"],
                     ["--show-output", "-Z", "unstable-options", "--format", "json"]):
            with self.subTest(args=args):
                r = run_fixture("fixture_gtest_documents", "--gtest_filter=Store.Records", *args,
                                env={"VORN_PREVIEW": "1"})
                self.assertEqual(r.status, 0, r)
                self.assertNotIn("build=", r.out)
                self.assertIn("ticket=T-2", r.out)
                if "json" in args:
                    for line in r.out.splitlines():
                        json.loads(line)

    def test_flags_that_change_the_run(self):
        r = run("--gtest_filter=Info.*", "--gtest_repeat=2")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.out.count("Repeating all tests (iteration"), 2)
        self.assertIn("Repeating all tests (iteration 2) . . .\n", r.out)
        # The environments stay set up from the first run to the last, as
        # under GoogleTest 1.12; a failed run does not end the repetitions.
        for filter_, runs, status in (("Info.*", 3, 0), ("Checks.NonFatalGoesOn", 3, 101)):
            with self.subTest(filter=filter_):
                r = run("--gtest_filter=" + filter_, "--gtest_repeat=3")
                self.assertEqual(r.status, status, r)
                self.assertEqual(r.out.count("test result:"), runs, r.out)
                self.assertEqual(r.out.count("environment set up\n"), 1, r.out)
                self.assertEqual(r.out.count("environment torn down"), 1, r.out)
                self.assertGreater(r.out.index("environment torn down"),
                                   r.out.rindex("test result:"))
        # Bazel's --test_runner_fail_fast arrives as the bridge variable,
        # which GoogleTest takes only as "1" and only without its own flag or
        # variable.
        for args, env, fast in (
                (["--gtest_fail_fast"], {}, True),
                ([], {"GTEST_FAIL_FAST": "1"}, True),
                ([], {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "1"}, True),
                ([], {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "true"}, False),
                ([], {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "1", "GTEST_FAIL_FAST": "0"}, False),
                (["--gtest_fail_fast=0"], {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "1"}, False)):
            with self.subTest(args=args, env=env):
                r = run("--gtest_filter=Checks.*", *args, "--test-threads", "1", env=env)
                self.assertEqual(r.status, 101)
                failed = list(verdicts(r.out).values()).count("FAILED")
                if fast:
                    self.assertEqual(failed, 1, r.out)
                else:
                    self.assertGreater(failed, 1, r.out)
        r = run("--gtest_filter=Counted.*", "--gtest_brief")
        self.assertIn("running 8 tests\n........\n", r.out)
        r = run("--gtest_filter=Counted.*", "--gtest_shuffle", "--gtest_random_seed=7")
        self.assertIn("shuffle seed: 7", r.out)
        for accepted in ("--gtest_color=no", "--gtest_break_on_failure", "--gtest_color=yes"):
            self.assertEqual(run("--gtest_filter=Info.*", accepted).status, 0, accepted)

    def test_environments_around_each_repeat_when_asked(self):
        for args, env in ((["--gtest_recreate_environments_when_repeating"], {}),
                          ([], {"GTEST_RECREATE_ENVIRONMENTS_WHEN_REPEATING": "1"})):
            with self.subTest(args=args, env=env):
                r = run("--gtest_filter=Info.*", "--gtest_repeat=3", *args, env=env)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(r.out.count("environment set up\n"), 3, r.out)
                self.assertEqual(r.out.count("environment torn down"), 3, r.out)

    def test_googletest_flags_accepted_without_effect(self):
        # GoogleTest 1.12's other flags, which CI scripts pass: the run is
        # the same with them, from the command line or the environment.
        plain = run("--gtest_filter=Info.*")
        self.assertEqual(plain.status, 0, plain)
        cases = [
            (["--gtest_print_time=0"], {}),
            (["--gtest_print_utf8=0"], {}),
            (["--gtest_stack_trace_depth=5"], {}),
            (["--gtest_catch_exceptions=0"], {}),
            (["--gtest_throw_on_failure"], {}),
            (["--gtest_install_failure_signal_handler"], {}),
            (["--gtest_show_internal_stack_frames"], {}),
            ([], {"GTEST_PRINT_TIME": "0", "GTEST_CATCH_EXCEPTIONS": "0",
                  "GTEST_STACK_TRACE_DEPTH": "1"}),
        ]
        for args, env in cases:
            with self.subTest(args=args, env=env):
                r = run("--gtest_filter=Info.*", *args, env=env)
                self.assertEqual((r.status, sorted(verdicts(r.out).items()), r.err),
                                 (0, sorted(verdicts(plain.out).items()), ""))

    def test_flag_files(self):
        # One flag a line, empty lines skipped; they take effect where the
        # file is named, so a later flag wins over the file's.
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "flags")
            with open(path, "w", encoding="utf-8") as f:
                f.write("--gtest_filter=Info.*\n\n--gtest_repeat=2\n")
            r = run("--gtest_flagfile=" + path)
            self.assertEqual(r.status, 0, r)
            self.assertEqual(sorted(verdicts(r.out)), ["Info::KnowsItsName", "Info::TempDirAndTypes"])
            self.assertEqual(r.out.count("test result:"), 2, r.out)
            r = run("--gtest_flagfile=" + path, "--gtest_filter=Counted.A", "--gtest_repeat=1")
            self.assertEqual(sorted(verdicts(r.out)), ["Counted::A"])
            r = run("--gtest_filter=Counted.A", "--gtest_flagfile=" + path)
            self.assertEqual(sorted(verdicts(r.out)), ["Info::KnowsItsName", "Info::TempDirAndTypes"])
            cases = [
                ("--gtest_filter=Info.*\n# a comment\n",
                 "error: the --gtest_flagfile `%s` has a line that is no GoogleTest flag: "
                 "`# a comment`\n" % path),
                ("--gtest_repeat=two\n", "error: --gtest_repeat must be an integer (was `two`)\n"),
                ("--gtest_flagfile=%s\n" % path,
                 "error: --gtest_flagfile `%s` names flag files too deep\n" % path),
            ]
            for text, err in cases:
                with self.subTest(text=text):
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                    r = run("--gtest_flagfile=" + path)
                    self.assertEqual((r.status, r.out, r.err), (101, "", err))
            # A pipe is read; a device that never ends is refused (it took
            # memory until the process was killed).
            reader, writer = os.pipe()
            os.write(writer, b"--gtest_filter=Counted.A\n")
            os.close(writer)
            try:
                r = run("--gtest_flagfile=/dev/stdin", stdin=reader)
            finally:
                os.close(reader)
            self.assertEqual(sorted(verdicts(r.out)), ["Counted::A"], r)
            r = run("--gtest_flagfile=/dev/zero")
            self.assertEqual((r.status, r.out, r.err),
                             (101, "", "error: the --gtest_flagfile `/dev/zero` is longer than 1 MiB\n"))
            missing = os.path.join(d, "missing")
            r = run("--gtest_flagfile=" + missing)
            self.assertEqual((r.status, r.out, r.err), (101, "", "error: cannot open the "
                             "--gtest_flagfile `%s`: No such file or directory\n" % missing))

    def test_bad_flags_are_refused(self):
        cases = [
            (["--gtest_repeat=two"], "error: --gtest_repeat must be an integer (was `two`)\n"),
            (["--gtest_color=purple"], "error: --gtest_color must be yes, no or auto (was `purple`)\n"),
            (["--gtest_output=yaml:r.yaml"],
             "error: --gtest_output supports xml and json only (was `yaml:r.yaml`)\n"),
            (["--gtest_stream_result_to=localhost:9"],
             "error: unsupported GoogleTest flag `--gtest_stream_result_to=localhost:9` (see --help "
             "for those accepted)\n"),
            (["--gtest_print_tim=0"],
             "error: unsupported GoogleTest flag `--gtest_print_tim=0` (see --help for those accepted)\n"),
            (["--gtest_stack_trace_depth=deep"],
             "error: --gtest_stack_trace_depth must be an integer (was `deep`)\n"),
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
        # ... and it takes no GoogleTest flag.
        plain = harness.run("vorn_models_tests", "--gtest_filter=tests.*")
        self.assertEqual((plain.status, plain.out, plain.err),
                         (101, "", "error: Unrecognized option: 'gtest_filter'\n"))

    def test_a_main_of_its_own(self):
        r = harness.run("fixture_gtest_own_main", "--gtest_filter=Own.*", "--data=x",
                        "--test-threads", "1", env=dict(CLEAN))
        self.assertEqual(r.status, 0, r)
        self.assertTrue(r.out.startswith("main: 1 arguments left\n"), r.out)
        self.assertEqual(verdicts(r.out), {"Own::SeesItsFlag": "ok", "Own::Other": "ok"})
        r = harness.run("fixture_gtest_own_main", "--gtest_filter=Own.SeesItsFlag", env=dict(CLEAN))
        self.assertEqual((r.status, verdicts(r.out)), (101, {"Own::SeesItsFlag": "FAILED"}))

    def test_init_takes_the_runners_options_out_and_leaves_the_rest(self):
        # The runner's options (with their values, in both spellings) and a
        # "--" with the names after it are the runner's; what is left, which
        # the program reads without taking it out, is not.
        cases = [
            # (arguments, what main saw left, tests run)
            (["--test-threads", "1", "--data=x", "--format", "pretty", "data.txt", "--",
              "Custom::A"], "[--data=x] [data.txt]", {"Custom::A"}),
            (["-Z", "unstable-options", "--data=y", "--test-threads=2", "--exact", "--skip",
              "Custom::A"], "[--data=y]", {"Custom::B"}),
            (["--wide", "--show-output", "--data=\u00e9", "--gtest_filter=*.A"],
             "[--wide] [--data=\u00e9]", {"Custom::A"}),
            # Not the runner's: a cluster with a letter it does not know.
            (["-qx", "--test-thread", "4"], "[-qx] [--test-thread] [4]", {"Custom::A", "Custom::B"}),
            # A second InitGoogleTest changes nothing, as under GoogleTest:
            # it took the runner's options a second time, and the run
            # stopped at "Option 'test-threads' given more than once".
            (["--init-twice", "--test-threads", "1", "--", "Custom::B"], "[--init-twice]", {"Custom::B"}),
        ]
        for args, left, ran in cases:
            with self.subTest(args=args):
                # (-Z unstable-options is taken only where VORN_PREVIEW is set.)
                r = run_fixture("fixture_gtest_custom_main", *args, env={"VORN_PREVIEW": "1"})
                self.assertEqual(r.status, 0, r)
                self.assertIn("main: left %s\n" % left, r.out)
                self.assertEqual(verdicts(r.out), {name: "ok" for name in ran})

    def test_flags_the_program_reads_and_sets(self):
        # GTEST_FLAG_GET / GTEST_FLAG_SET / GTEST_FLAG, as GoogleTest 1.12
        # has them: the environment first, then what the program sets before
        # InitGoogleTest, then the command line, then what it sets after.
        cases = [
            # (arguments, environment, tests run, what Flags.InForce saw, runs)
            (["--before"], {}, ["Flags::InForce"], "filter Flags.*, repeat 2, fail_fast 0", 2),
            (["--before", "--gtest_repeat=1", "--gtest_filter=Own.Other:Flags.*"], {},
             ["Flags::InForce", "Own::Other"], "filter Own.Other:Flags.*, repeat 1, fail_fast 0", 1),
            (["--after", "--gtest_filter=Own.*"], {}, ["Flags::InForce", "Own::Other"],
             "filter Own.Other:Flags.*, repeat 1, fail_fast 1", 1),
            ([], {"GTEST_FILTER": "Flags.*"}, ["Flags::InForce"],
             "filter Flags.*, repeat 1, fail_fast 0", 1),
        ]
        for args, env, names, seen, runs in cases:
            with self.subTest(args=args, env=env):
                full = dict(CLEAN)
                full.update(env)
                r = harness.run("fixture_gtest_own_main", *args, "--show-output", env=full)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(sorted(verdicts(r.out)), names)
                self.assertEqual(r.out.count("---- Flags::InForce stdout ----\n%s\n" % seen), runs,
                                 r.out)
                self.assertIn("main: the filter was %s before InitGoogleTest\n"
                              % env.get("GTEST_FILTER", "*"), r.out)
        # A value no command line could give.
        r = harness.run("fixture_gtest_own_main", "--bad", env=dict(CLEAN))
        self.assertEqual((r.status, r.err), (101, "error: GTEST_FLAG(color) is `purple`, should be "
                                                  "yes, no or auto\n"))

    def test_printf_output_survives_a_failing_run(self):
        # Standard output is a pipe here, so printf's buffer is only written
        # out when the process ends, which a failing run does early.
        r = harness.run("fixture_gtest_printed", env=dict(CLEAN))
        self.assertEqual(r.status, 101, r)
        self.assertEqual(verdicts(r.out), {"Printed::Passes": "ok", "Printed::Fails": "FAILED"})
        self.assertIn("printed by a passing test\n", r.out)
        self.assertIn("printed by a failing test\n", r.out)

    def test_runner_listing_and_exact_names(self):
        r = run("--list", "Pairs")
        self.assertEqual(r.out, "Pairs::Hold::0: test\nPairs::Hold::1: test\n"
                         "Pairs::Hold::2: test\nPairs::Hold::3: test\n\n4 tests, 0 benchmarks\n")
        r = run("--exact", "Builtin::Numbers::1::ZeroIsZero")
        self.assertEqual(verdicts(r.out), {"Builtin::Numbers::1::ZeroIsZero": "ok"})


# GoogleTest's own samples, used in place from Debian's googletest package.
SAMPLES = "/usr/src/googletest/googletest/samples"
CXX = os.environ.get("VORN_CXX") or "c++"
LIB_DIR = os.environ.get("VORN_GTEST_LIB_DIR", "")
SYSTEM_LIBS = os.environ.get("VORN_GTEST_SYSTEM_LIBS", "-ltinfo -ldl").split()
SANITIZE = {"address": ["-fsanitize=address,undefined"], "thread": ["-fsanitize=thread"]}.get(
    os.environ.get("VORN_SANITIZE", ""), [])
# The build's own flags (-stdlib=libc++, say): code linked with its libraries
# is compiled with them too.
CXX_FLAGS = shlex.split(os.environ.get("VORN_CXX_FLAGS", ""))
FLAGS = SANITIZE + CXX_FLAGS
COMPAT_INCLUDE = os.path.join(harness.SOURCE_DIR, "src", "compat", "gtest", "include")


def googletest_missing():
    """Why the samples cannot be compared here, or None."""
    if not os.path.isdir(SAMPLES):
        return "GoogleTest's samples are not installed (Debian: apt-get install googletest)"
    if not os.path.exists("/usr/include/gtest/gtest.h"):
        return "GoogleTest is not installed (Debian: apt-get install libgtest-dev)"
    if not LIB_DIR:
        return "VORN_GTEST_LIB_DIR is not set (run through ctest)"
    return None


MISSING = googletest_missing()
# gMock beside GoogleTest: the system's (Debian: libgmock-dev), or the one
# built from GoogleTest's sources under libc++.
GMOCK_MISSING = (None if os.path.exists("/usr/include/gmock/gmock.h") or os.environ.get("VORN_STDLIB") == "libc++"
                 else "gMock is not installed (Debian: apt-get install libgmock-dev)")

# GoogleTest as Debian installs it is built for libstdc++. Under libc++ it is
# built once from its sources, with the build's compiler and flags, and
# installed into a prefix of its own.
GOOGLETEST_SOURCE = "/usr/src/googletest"
_own_googletest = {}
_own_googletest_lock = threading.Lock()


def googletest_prefix():
    """The prefix GoogleTest is found under: None for the system's."""
    if os.environ.get("VORN_STDLIB") != "libc++":
        return None
    with _own_googletest_lock:
        if "prefix" not in _own_googletest:
            work = tempfile.mkdtemp(prefix="vorn-googletest-")
            atexit.register(shutil.rmtree, work, True)
            prefix = os.path.join(work, "prefix")
            for cmd in ([CMAKE, "-S", GOOGLETEST_SOURCE, "-B", os.path.join(work, "build"),
                         "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_GMOCK=ON",
                         "-DCMAKE_CXX_COMPILER=" + CXX, "-DCMAKE_CXX_FLAGS=" + " ".join(CXX_FLAGS),
                         "-DCMAKE_INSTALL_PREFIX=" + prefix],
                        [CMAKE, "--build", os.path.join(work, "build"), "-j",
                         str(len(os.sched_getaffinity(0)))],
                        [CMAKE, "--install", os.path.join(work, "build")]):
                p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                assert p.returncode == 0, "%s:\n%s" % (" ".join(cmd), p.stdout)
            _own_googletest["prefix"] = prefix
        return _own_googletest["prefix"]


def upstream_flags(with_main=True, gmock=False):
    """What a build against GoogleTest (and gMock) adds after its sources."""
    libs = (["-lgtest_main"] if with_main else []) + (["-lgmock"] if gmock else []) + ["-lgtest", "-pthread"]
    prefix = googletest_prefix()
    if prefix is None:
        return libs
    return CXX_FLAGS + ["-I" + os.path.join(prefix, "include"),
                        "-L" + os.path.join(prefix, "lib")] + libs

# The sources of each sample, beside its test file.
SOURCES = {1: ["sample1.cc"], 2: ["sample2.cc"], 3: [], 4: ["sample4.cc"],
           5: ["sample1.cc"], 6: [], 7: [], 8: []}

# One expectation of each sample inverted: (sample, text, replacement).
VARIANTS = [
    (1, "EXPECT_EQ(1, Factorial(0));", "EXPECT_EQ(2, Factorial(0));"),
    (2, "EXPECT_STREQ(nullptr, s.c_string());", "EXPECT_STRNE(nullptr, s.c_string());"),
    # Fatal: the test must stop there, or it dereferences a null pointer.
    (3, "ASSERT_TRUE(n != nullptr);", "ASSERT_TRUE(n == nullptr);"),
    (4, "EXPECT_EQ(1, c.Increment());", "EXPECT_EQ(2, c.Increment());"),
    (5, "EXPECT_EQ(0u, q0_.Size());", "EXPECT_NE(0u, q0_.Size());"),
    (6, "EXPECT_FALSE(this->table_->IsPrime(-5));", "EXPECT_TRUE(this->table_->IsPrime(-5));"),
    (7, "EXPECT_TRUE(table_->IsPrime(2));", "EXPECT_FALSE(table_->IsPrime(2));"),
    (8, "EXPECT_EQ(5, table_->GetNextPrime(3));", "EXPECT_EQ(6, table_->GetNextPrime(3));"),
]


def compile_sample(directory, number, flavour, out):
    """Builds sample `number` from `directory` against GoogleTest ("upstream")
    or against our header and libraries ("compat"); the compiler's result."""
    sources = [os.path.join(directory, "sample%d_unittest.cc" % number)]
    sources += [os.path.join(directory, s) for s in SOURCES.get(number, [])]
    if flavour == "upstream":
        cmd = [CXX, "-std=c++17", "-O1", "-I" + directory] + sources + upstream_flags() + [
            "-o", out]
    else:
        libs = [os.path.join(LIB_DIR, "lib%s.a" % n)
                for n in ("vorn_gtest_main", "vorn_gtest", "vorn_runner", "vorn_rt")]
        cmd = [CXX, "-std=c++20", "-O1"] + FLAGS + ["-I" + COMPAT_INCLUDE, "-I" + directory] + \
            sources + libs + SYSTEM_LIBS + ["-pthread", "-o", out]
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


# "[  FAILED  ] Suite/0.Name, where TypeParam = int (0 ms)"
UPSTREAM_RESULT = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] ([^ ,]+)(?:, where .*)? \(\d+ ms\)$",
                             re.M)
VERDICT = {"OK": "ok", "FAILED": "FAILED", "SKIPPED": "ignored"}


def upstream_verdicts(path):
    p = subprocess.run([path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=120, env={k: v for k, v in os.environ.items()
                                         if not k.startswith("GTEST_")})
    # The name rule: every '/' and '.' of the GoogleTest name becomes "::".
    return p.returncode, {re.sub(r"[/.]", "::", name): VERDICT[v]
                          for v, name in UPSTREAM_RESULT.findall(p.stdout)}, p.stdout


def compat_verdicts(path, env=None):
    r = harness.run(path, env=dict(CLEAN, **(env or {})))
    return r.status, verdicts(r.out), r.out


@unittest.skipIf(MISSING, MISSING or "")
class Samples(unittest.TestCase):
    """Samples 1 to 8 build unchanged against our header and give the same
    (name, verdict) pairs as under GoogleTest; so do their failing variants."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vorn-gtest-samples-")
        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            for n in range(1, 9):
                for flavour in ("upstream", "compat"):
                    out = os.path.join(cls.work, "%s%d" % (flavour, n))
                    jobs[(n, flavour, None)] = pool.submit(compile_sample, SAMPLES, n, flavour, out)
            for k, (n, text, replacement) in enumerate(VARIANTS):
                # A copy of the samples with one expectation inverted.
                directory = os.path.join(cls.work, "variant%d" % k)
                shutil.copytree(SAMPLES, directory)
                path = os.path.join(directory, "sample%d_unittest.cc" % n)
                with open(path, encoding="utf-8") as f:
                    source = f.read()
                assert text in source, (n, text)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(source.replace(text, replacement, 1))
                for flavour in ("upstream", "compat"):
                    out = os.path.join(directory, flavour)
                    jobs[(n, flavour, k)] = pool.submit(compile_sample, directory, n, flavour, out)
            cls.builds = {key: job.result() for key, job in jobs.items()}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def compare(self, n, variant):
        for flavour in ("upstream", "compat"):
            b = self.builds[(n, flavour, variant)]
            self.assertEqual(b.returncode, 0, "%s build of sample %d:\n%s" % (flavour, n, b.stderr))
        base = self.work if variant is None else os.path.join(self.work, "variant%d" % variant)
        name = (lambda f: "%s%d" % (f, n)) if variant is None else (lambda f: f)
        up_status, up, up_out = upstream_verdicts(os.path.join(base, name("upstream")))
        env = {}
        if n == 3 and variant is not None and "ASAN_OPTIONS" in os.environ:
            # The failing variant of sample 3 returns from its ASSERT before
            # its own delete: the sample's leak, not the runner's, which the
            # sanitizer build's leak check at the end of a failing run would
            # report.
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"
        our_status, ours, our_out = compat_verdicts(os.path.join(base, name("compat")), env)
        self.assertTrue(up, up_out)
        self.assertEqual(ours, up, "GoogleTest:\n%s\nvorn:\n%s" % (up_out, our_out))
        self.assertEqual((up_status != 0, our_status != 0), (variant is not None,) * 2)
        return ours

    def test_samples_pass_with_the_same_names(self):
        for n in range(1, 9):
            with self.subTest(sample=n):
                ours = self.compare(n, None)
                self.assertEqual(set(ours.values()), {"ok"})

    def test_failing_variants_fail_the_same_tests(self):
        for k, (n, _, _) in enumerate(VARIANTS):
            with self.subTest(sample=n):
                ours = self.compare(n, k)
                self.assertIn("FAILED", ours.values())

    def test_listener_samples_do_not_compile_and_say_why(self):
        for n in (9, 10):
            with self.subTest(sample=n):
                b = compile_sample(SAMPLES, n, "compat", os.path.join(self.work, "listener%d" % n))
                self.assertNotEqual(b.returncode, 0)
                first = next(l for l in b.stderr.splitlines() if "error:" in l)
                self.assertIn("the GoogleTest event-listener API", first)
                self.assertIn("is not supported by vorn's GoogleTest compatibility library", first)


# "path:line: Failure\n{message}\n" up to the next failure or the test's
# "[  FAILED  ] " in GoogleTest's output; "panicked at path:line:1:\n{message}\n"
# up to the next report or the end of the test's section in ours.
UPSTREAM_FAILURE = re.compile(
    r"^(\S+?):(\d+): Failure\n(.*?)\n(?=\S+?:\d+: Failure\n|\[  FAILED  \] )", re.M | re.S)
OUR_FAILURE = re.compile(
    r"panicked at (\S+?):(\d+):1:\n(.*?)\n(?=note: run with|\nthread '|\n---- |\nfailures:)",
    re.S)


@unittest.skipIf(MISSING, MISSING or "")
class AgainstGoogleTest(unittest.TestCase):
    """Fixtures of ours built against GoogleTest too: the same tests, listing,
    verdicts and failure texts under both."""

    FIXTURES = ("uninstantiated", "skips", "death", "values", "params",
                "skipped_environment", "platform", "header_only", "counts", "custom_main",
                "documents", "matchers")
    # Those that use gMock's matchers as well.
    GMOCK = ("matchers",)

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vorn-gtest-fixtures-")
        def build(name):
            source = os.path.join(harness.SOURCE_DIR, "tests", "fixtures", "gtest", name + ".cpp")
            out = os.path.join(cls.work, name)
            return subprocess.run([CXX, "-std=c++20", "-O1", source] +
                                  upstream_flags(with_main=not name.endswith("_main"),
                                                 gmock=name in cls.GMOCK) +
                                  ["-o", out],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        fixtures = [n for n in cls.FIXTURES if not (GMOCK_MISSING and n in cls.GMOCK)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            builds = dict(zip(fixtures, pool.map(build, fixtures)))
        for name, b in builds.items():
            assert b.returncode == 0, "GoogleTest build of %s:\n%s" % (name, b.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def both(self, name):
        up = upstream_verdicts(os.path.join(self.work, name))
        ours = compat_verdicts("fixture_gtest_" + name)
        self.assertEqual(ours[1], up[1], "GoogleTest:\n%s\nvorn:\n%s" % (up[2], ours[2]))
        self.assertEqual((up[0] != 0, ours[0] != 0), (True, True))
        return up, ours

    @staticmethod
    def failure_texts(pattern, out):
        """The failures' (file, line, text), sorted; the source's path as the
        build wrote it is taken out, and so are addresses, which differ from
        run to run."""
        out = out.replace(os.path.join(harness.SOURCE_DIR, ""), "")
        out = re.sub(r"0x[0-9a-f]{5,}", "0x(address)", out)
        return sorted((os.path.basename(f), int(line), text.rstrip("\n"))
                      for f, line, text in pattern.findall(out))

    def assert_same_listing(self, name):
        """The listing, byte for byte (less gtest_main's greeting)."""
        listing = subprocess.run([os.path.join(self.work, name), "--gtest_list_tests"],
                                 stdout=subprocess.PIPE, text=True).stdout
        listing = listing[listing.index("\n") + 1:] if listing.startswith("Running main()") else listing
        r = harness.run("fixture_gtest_" + name, "--gtest_list_tests", env=dict(CLEAN))
        self.assertEqual(r.out, listing)

    def test_suites_that_make_no_test_fail_as_under_googletest(self):
        up, ours = self.both("uninstantiated")
        failed = sorted(n for n, v in ours[1].items() if v == "FAILED")
        self.assertEqual(failed, [
            "GoogleTestVerification::UninstantiatedParameterizedTestSuite<Empty>",
            "GoogleTestVerification::UninstantiatedParameterizedTestSuite<Never>",
            "GoogleTestVerification::UninstantiatedParameterizedTestSuite<NoPattern>",
            "GoogleTestVerification::UninstantiatedTypeParameterizedTestSuite<AlsoTypedNever>",
            "GoogleTestVerification::UninstantiatedTypeParameterizedTestSuite<TypedNever>"])
        # The same failure texts at the same lines.
        self.assertEqual(self.failure_texts(OUR_FAILURE, ours[2]),
                         self.failure_texts(UPSTREAM_FAILURE, up[2]))
        self.assert_same_listing("uninstantiated")

    def test_values_show_as_under_googletest(self):
        up, ours = self.both("values")
        self.assertEqual(sorted(n for n, v in ours[1].items() if v == "FAILED"),
                         ["Differs::" + n for n in (
                             "Array", "CStringsAsPointers", "CStringsNotEqual", "Characters",
                             "Escaped",
                             "Lines", "NullSmartPointer", "PrintedInGoogleTestsOrder", "Utf16", "Variant", "WideCString",
                             "WideString")])
        texts = self.failure_texts(OUR_FAILURE, ours[2])
        self.assertEqual(texts, self.failure_texts(UPSTREAM_FAILURE, up[2]))
        # Each text as it reads, not only alike under both.
        shown = "\n".join(text for _, _, text in texts)
        for value in ('L"tab\\t\\x263A" L"A"', 'u"caf\\xE9"', 'L"ab\\xE9"',
                      "{ { 1, 2 }, { 3, 4 } }",
                      "('%s(index = 1)' with value \"q\")" % STRING_TYPE,
                      "actual: (nullptr) vs (nullptr)",
                      "  p\n    Which is: 0x(address)\n  q\n    Which is: 0x(address)",
                      '  p\n    Which is: "abc"\n  std::string("abd")',
                      "U+0061", "U+1F600", "L'\\xE9' (233)",
                      'actual: "line\n"quoted"" vs "line\n"quoted""',
                      'actual: "(null)" vs "(null)"',
                      "With diff:\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n",
                      '  Path({"a"})\n    Which is: { "a" }', '  Name{"x"}\n    Which is: "x"',
                      '(0x(address) pointing to "t", NULL, 1)',
                      '(0x(address) pointing to L"w")',
                      '    Which is: "caf\\xC3\\xA9"\n    As Text: "caf\xe9"',
                      '"\\x1" "1\\x7Fg\\a\\b\\f\\v"', "'\\xFF' (255)",
                      "With diff:\n@@ -1,5 +1,5 @@\n 1\n 2\n-3\n+X\n 4\n 5\n@@ -7,3 @@\n 7\n 8\n-9\n"
                      "\nstreamed after the diff"):
            self.assertIn(value, shown)
        self.assert_same_listing("values")

    @unittest.skipIf(GMOCK_MISSING, GMOCK_MISSING or "")
    def test_matchers_as_under_gmock(self):
        up, ours = self.both("matchers")
        self.assertEqual(sorted(n for n, v in ours[1].items() if v == "FAILED"),
                         ["Differs::" + n for n in (
                             "AssertReturns", "BadRegex", "Comparisons", "Composites", "Containers",
                             "MatchersOfOnesOwn", "Members", "MoreMatchers", "Numbers", "Pointwise",
                             "Texts", "TypeErased")])
        texts = self.failure_texts(OUR_FAILURE, ours[2])
        upstream = self.failure_texts(UPSTREAM_FAILURE, up[2])
        # A pattern that does not compile: reported inside GoogleTest there,
        # where the matcher is made here; the same words at the end.
        bad = 'Regular expression "[0-9" is not a valid POSIX Extended regular expression.'
        self.assertEqual([t for _, _, t in upstream if t.endswith(bad)],
                         ["Value of: is_valid_\n  Actual: false\nExpected: true\n" + bad])
        self.assertEqual(len(re.findall(r"panicked at \S*/matchers\.cpp:\d+:\d+:\n" + re.escape(bad) + "\n",
                                        ours[2])), 1, ours[2])
        self.assertEqual(texts, [t for t in upstream if not t[2].endswith(bad)])
        self.assertEqual(len(texts), 141)
        # ASSERT_THAT returned: one failure in its test, not two.
        self.assertNotIn("not reached", ours[2])
        # Each text as it reads, not only alike under both.
        shown = "\n".join(text for _, _, text in texts)
        for value in ("Value of: v\nExpected: has 3 elements where\nelement #0 is equal to 1,\n"
                      "element #1 is > 4,\nelement #2 is equal to 3\n"
                      "  Actual: { 1, 2, 3 }, whose element #1 doesn't match",
                      "Expected: is approximately 0.20000000000000001\n  Actual: 0.1 (of type double)",
                      "  Actual: 7 (of type int), where the remainder is 1",
                      "Expected: is in range [1, 5]",
                      "the closest match is 2 of 3 matchers with the pairings:\n{\n"
                      "  (element #0, matcher #0),\n  (element #1, matcher #2)\n}",
                      "whose field `count` is 3 (of type int)",
                      "which points to an object whose given field is 3 (of type int)",
                      "Expected: is equal to \"abc\"\n  Actual: \"abd\"\n"):
            self.assertIn(value, shown + "\n")

    def test_parameters_as_under_googletest(self):
        up, ours = self.both("params")
        self.assertEqual(sorted(n for n, v in ours[1].items() if v == "FAILED"),
                         ["Both::Flag::IsOn::0", "Sized::1::IsOneByte"])
        self.assertEqual(len(ours[1]), 22, ours[2])
        self.assert_same_listing("params")
        # A failing test says which parameter or type it had, as GoogleTest's
        # "[  FAILED  ]" line does.
        for name, where in (("Both/Flag.IsOn/0", "GetParam() = false"),
                            ("Sized/1.IsOneByte", "TypeParam = int")):
            self.assertIn("[  FAILED  ] %s, where %s (" % (name, where), up[2])
            header = "---- %s stdout ----\n" % re.sub(r"[/.]", "::", name)
            section = ours[2][ours[2].index(header) + len(header):]
            section = re.split(r"\n---- |\nfailures:", section)[0]
            self.assertTrue(section.rstrip("\n").endswith("\nwhere %s" % where), section)

    def test_a_skip_in_an_environment_skips_every_test(self):
        up = subprocess.run([os.path.join(self.work, "skipped_environment")], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=120)
        ours = harness.run("fixture_gtest_skipped_environment", env=dict(CLEAN))
        self.assertEqual((up.returncode, ours.status), (0, 0), ours)
        self.assertNotIn("[ RUN      ]", up.stdout)
        self.assertEqual(verdicts(ours.out), {"Device::Reads": "ignored", "Device2::Writes": "ignored"})
        self.assertIn("test Device::Reads ... ignored, no device attached\n", ours.out)
        for out in (up.stdout, ours.out):
            self.assertNotIn("the body ran", out)
            self.assertNotIn("set-up ran", out)
            lines = [l for l in out.splitlines() if "set up" in l or "torn down" in l]
            self.assertEqual(lines, ["logging set up", "logging torn down",
                                     "device environment torn down"], out)

    def test_suites_that_lean_on_what_googletests_headers_define_build_and_run(self):
        # Tests under the platform macros are compiled in; what GoogleTest's
        # header brings in on its way is there.
        for name, tests in (("platform", 8), ("header_only", 3)):
            with self.subTest(name):
                up = upstream_verdicts(os.path.join(self.work, name))
                ours = compat_verdicts("fixture_gtest_" + name)
                self.assertEqual((up[0], ours[0]), (0, 0), ours[2])
                self.assertEqual(ours[1], up[1], "GoogleTest:\n%s\nvorn:\n%s" % (up[2], ours[2]))
                self.assertEqual(len(ours[1]), tests, ours[2])

    def test_the_runs_counts_as_under_googletest(self):
        counts = re.compile(r"^(?:before|after): .*$", re.M)
        for args in ([], ["--gtest_filter=Passing.*"], ["--gtest_filter=Mixed.*:Skipping.*"],
                     ["--gtest_filter=-Mixed.Fails:Two/Param.IsOne/1"],
                     ["--gtest_filter=Passing.*:*DISABLED*"],
                     ["--gtest_filter=Mixed.*", "--gtest_also_run_disabled_tests"]):
            with self.subTest(args=args):
                up = subprocess.run([os.path.join(self.work, "counts")] + args,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    timeout=120)
                ours = run_fixture("fixture_gtest_counts", *args)
                self.assertEqual(counts.findall(ours.out), counts.findall(up.stdout), ours.out)
                self.assertEqual(len(counts.findall(ours.out)), 4, ours.out)

    def test_a_main_of_its_own_as_under_googletest(self):
        # What the program finds left in argv, the environment it adds after
        # InitGoogleTest, RUN_ALL_TESTS run twice, what RUN_ALL_TESTS returns
        # after a failed run and what the program does after it: the same
        # lines under both, and the same tests passing. The status is the
        # program's under GoogleTest; ours is 101 once any run failed, even
        # where the program returns 0.
        own = re.compile(r"^(?:main|env): .*$", re.M)
        passed = re.compile(r"^(?:\[       OK \] (\S+) \(\d+ ms\)|test (\S+) \.\.\. ok)$", re.M)
        for args, statuses in ((["--data=x", "extra.txt", "--gtest_filter=Custom.*"], (0, 0)),
                               (["--wide", "--gtest_filter=Custom.A", "--data=\u00e9"], (0, 0)),
                               (["--twice", "--keep-going"], (0, 0)),
                               (["--init-twice", "--gtest_filter=Custom.A", "--data=x"], (0, 0)),
                               # No test to run: no environment is set up.
                               (["--gtest_filter=Nope.*"], (0, 0)),
                               (["--fail", "--gtest_filter=Custom.*"], (101, 1)),
                               # Every repetition runs, failed ones too.
                               (["--fail", "--gtest_filter=Custom.A", "--gtest_repeat=3"],
                                (101, 1)),
                               # A failed run, then a passing one: the program returns 0.
                               (["--fail", "--twice"], (101, 0))):
            with self.subTest(args=args):
                up = subprocess.run([os.path.join(self.work, "custom_main")] + args,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    timeout=120)
                ours = run_fixture("fixture_gtest_custom_main", *args)
                self.assertEqual((ours.status, up.returncode), statuses, ours)
                self.assertEqual(own.findall(ours.out), own.findall(up.stdout), ours.out)
                self.assertEqual(
                    sorted(re.sub(r"[/.]", "::", a or b) for a, b in passed.findall(up.stdout)),
                    sorted(a or b for a, b in passed.findall(ours.out)))

    def test_googletests_own_documents_as_under_googletest(self):
        # The run's JSON document, and the listing either format writes
        # with --gtest_list_tests: the same bytes under both, less the
        # clock, addresses and where the build found the sources.
        def document(program, args, output, env=None):
            with tempfile.TemporaryDirectory() as d:
                subprocess.run([program] + args + ["--gtest_output=" + output], cwd=d,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                               env=dict({k: v for k, v in os.environ.items()
                                         if not k.startswith("GTEST_")}, **(env or {})))
                with open(os.path.join(d, output.split(":")[1]), encoding="utf-8") as f:
                    text = f.read()
            source = os.path.join(harness.SOURCE_DIR, "")
            text = text.replace(source, "").replace(source.replace("/", "\\/"), "")
            text = re.sub(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?Z?", "(time)", text)
            text = re.sub(r'"time": "[\d.]+s"', '"time": "(seconds)"', text)
            return re.sub(r"0x[0-9a-f]{5,}", "0x(address)", text)
        cases = [("documents", ["--gtest_filter=-Gone.*"]),
                 ("documents", ["--gtest_filter=-Gone.*", "--gtest_repeat=2"]),
                 ("params", []), ("counts", []), ("skips", []), ("uninstantiated", []),
                 ("values", [])]
        for name, args in cases:
            for listing, output in (([], "json:r.json"), (["--gtest_list_tests"], "json:r.json"),
                                    (["--gtest_list_tests"], "xml:r.xml")):
                with self.subTest(name=name, args=args + listing, output=output):
                    up = document(os.path.join(self.work, name), args + listing, output)
                    ours = document(os.path.join(harness.BIN_DIR, "fixture_gtest_" + name),
                                    args + listing, output)
                    self.assertEqual(ours, up)
        # A failure outside every test (an environment's TearDown) is in
        # the document, as GoogleTest has it, but for the comma GoogleTest
        # leaves out before it.
        env = {"DOCUMENTS_TEARDOWN_FAILS": "1"}
        up = document(os.path.join(self.work, "documents"), [], "json:r.json", env)
        ours = document(os.path.join(harness.BIN_DIR, "fixture_gtest_documents"), [],
                        "json:r.json", env)
        self.assertIn('"name": "NonTestSuiteFailure"', up)
        self.assertIn("documents.cpp:18\\nFailed\\ntorn down badly", up)
        self.assertEqual(ours, up.replace("    }    {\n", "    },\n    {\n"))
        json.loads(ours)
        # What the documents hold, not only alike under both.
        up = document(os.path.join(self.work, "documents"), [], "json:r.json")
        for text in ('"build": "ci-42",\n  "name": "AllTests"',
                     '"suite_key": "opened",\n      "closed_after": "2",',
                     '"ticket": "T-2",\n          "attempts": "1"\n',
                     r'"failure": "tests\/fixtures\/gtest\/documents.cpp:38\nFailed\ntab\there, '
                     r'a\/b, \"q\", back\\slash, \u0001, caf\u00C3\u00A9, <&>"',
                     '"status": "NOTRUN",\n          "result": "SUPPRESSED"', '"result": "SKIPPED"',
                     r'"value_param": "\"a\\nb\""'):
            self.assertIn(text, up)

    def test_is_skipped_on_a_thread_of_the_test(self):
        up, ours = self.both("skips")
        self.assertEqual(ours[1]["Skips::FailedFirst"], "FAILED")
        # Failed, then skipped: one failure, not called skipped by either
        # thread, and without the marker that has CTest report it skipped.
        section = ours[2][ours[2].index("---- Skips::FailedFirst stdout ----"):]
        section = section[:section.index("\n\n\nfailures:")]
        self.assertEqual(section.count("panicked at"), 1, section)
        self.assertNotIn("[  SKIPPED ] Skips.FailedFirst\n", ours[2])
        self.assertIn("[  SKIPPED ] Skips.AThreadAskingAllAlongSeesIt\n", ours[2])
        self.assertEqual(ours[1]["Skips::OnAThreadOfTheTest"], "ignored")
        self.assertIn("test Skips::OnAThreadOfTheTest ... ignored, on a thread of the test\n",
                      ours[2])

    def test_death_tests_as_under_googletest(self):
        up, ours = self.both("death")
        # The backtrace note follows whichever failure is reported first, and
        # parallel tests finish in any order: it may stand inside any text.
        report = ours[2].replace(harness.NOTE.decode(), "")
        self.assertEqual(sorted(n for n, v in ours[1].items() if v == "FAILED"),
                         ["Fails::" + n for n in (
                             "AndStops", "ByReturning", "ByTheWrongSignal", "ByThrowing",
                             "ExitingWithZero", "ToDie", "WithTheWrongExitCode",
                             "WithTheWrongMessage")])
        self.assertEqual(set(v for n, v in ours[1].items() if n.startswith("Dies::")), {"ok"})
        # The same failure texts at the same lines.
        self.assertEqual(self.failure_texts(OUR_FAILURE, report),
                         self.failure_texts(UPSTREAM_FAILURE, up[2]))
        self.assertIn("streamed\ngoes on\n", report)
        self.assertNotIn("not reached", report)
        self.assert_same_listing("death")

    def test_death_tests_print_once_and_keep_the_child_out(self):
        # What the test printed around its death test is printed once; the
        # child's buffered printf dies with it, as under GoogleTest.
        r = harness.run("fixture_gtest_death", "--gtest_filter=Dies.*", "--test-threads", "8",
                        env=dict(CLEAN))
        self.assertEqual(r.status, 0, r)
        for text in ("printed before\n", "printed after\n"):
            self.assertEqual(r.out.count(text), 1, r.out)
        self.assertNotIn("child printed", r.out)
        r = harness.run("fixture_gtest_death", "--gtest_filter=Dies.WhilePrinting", "--show-output",
                        env=dict(CLEAN))
        out = r.out
        if os.environ.get("VORN_SANITIZE") == "thread":
            # ThreadSanitizer's runtime writes out what a thread had buffered
            # with printf when that thread aborts (so in a plain program of
            # two threads too): there the child's line gets out.
            out = out.replace("child printed\n", "")
        self.assertIn("streamed before\nstreamed after\n", out)
        self.assertEqual(r.err, "")


@unittest.skipIf(MISSING, MISSING or "")
class SplitSuite(unittest.TestCase):
    """Suites declared in a header, their tests in one file and instantiated
    in others (tests/fixtures/gtest/split), built under both."""

    DIRECTORY = os.path.join(harness.SOURCE_DIR, "tests", "fixtures", "gtest", "split")

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vorn-gtest-split-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def build(self, flavour, name, *files):
        out = os.path.join(self.work, flavour + "-" + name)
        sources = [os.path.join(self.DIRECTORY, f) for f in files]
        if flavour == "upstream":
            cmd = [CXX, "-std=c++20", "-O1"] + sources + upstream_flags()
        else:
            libs = [os.path.join(LIB_DIR, "lib%s.a" % n)
                    for n in ("vorn_gtest_main", "vorn_gtest", "vorn_runner", "vorn_rt")]
            cmd = [CXX, "-std=c++20", "-O1"] + FLAGS + ["-I" + COMPAT_INCLUDE] + sources + \
                libs + SYSTEM_LIBS + ["-pthread"]
        b = subprocess.run(cmd + ["-o", out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        self.assertEqual(b.returncode, 0, b.stdout)
        return out

    def test_instantiated_in_other_files_as_under_googletest(self):
        up_path = self.build("upstream", "split", "tests.cpp", "instantiations.cpp")
        our_path = self.build("compat", "split", "tests.cpp", "instantiations.cpp")
        up = upstream_verdicts(up_path)
        ours = compat_verdicts(our_path)
        self.assertEqual(ours[1], up[1], "GoogleTest:\n%s\nvorn:\n%s" % (up[2], ours[2]))
        self.assertEqual(len(ours[1]), 14, ours[2])
        self.assertEqual([n for n, v in sorted(ours[1].items()) if v == "FAILED"],
                         ["There::Widths::AreSmall::1"])
        listing = subprocess.run([up_path, "--gtest_list_tests"], stdout=subprocess.PIPE,
                                 text=True).stdout
        listing = listing[listing.index("\n") + 1:]
        r = harness.run(our_path, "--gtest_list_tests", env=dict(CLEAN))
        self.assertEqual(r.out, listing)

    def test_a_name_instantiated_twice_is_refused_naming_both(self):
        # GoogleTest runs both under the one name; here a test's name is how
        # it is selected and reported, so the run stops before it starts.
        path = self.build("compat", "duplicate", "tests.cpp", "duplicate.cpp")
        r = harness.run(path, env=dict(CLEAN))
        tests = os.path.join(self.DIRECTORY, "tests.cpp")
        duplicate = os.path.join(self.DIRECTORY, "duplicate.cpp")
        self.assertEqual((r.status, r.out), (101, ""))
        self.assertEqual(r.err, "error: the GoogleTest test 'Here/Widths.ArePositive/0' is defined "
                         "twice: at %s:4 (instantiated at %s:7) and at %s:4 (instantiated at "
                         "%s:5)\n" % (tests, tests, tests, duplicate))


class NotSupported(unittest.TestCase):
    """What the library does not offer stops the build with a message that
    names it, never silently."""

    LISTENERS = "the GoogleTest event-listener API"
    CASES = [
        ("#include <gtest/gtest-spi.h>\n", "gtest/gtest-spi.h (EXPECT_FATAL_FAILURE"),
        ("TEST(A, B) { (void)testing::UnitTest::GetInstance()->listeners(); }\n", LISTENERS),
        ("TEST(A, B) { (void)testing::UnitTest::GetInstance()->current_test_suite(); }\n",
         LISTENERS),
        ("TEST(A, B) { (void)testing::UnitTest::GetInstance()->GetTestSuite(0); }\n", LISTENERS),
        ("TEST(A, B) { (void)testing::UnitTest::GetInstance()->ad_hoc_test_result(); }\n",
         LISTENERS),
        ("TEST(A, B) { (void)testing::UnitTest::GetInstance()->current_test_info()->result(); }\n",
         LISTENERS),
        ("TEST(A, B) { testing::internal::CaptureStdout(); }\n", "testing::internal::CaptureStdout"),
        ("TEST(A, B) { (void)testing::internal::GetCapturedStderr(); }\n",
         "testing::internal::CaptureStdout, CaptureStderr, GetCapturedStdout and GetCapturedStderr"),
    ]

    def test_each_stops_the_build_naming_it(self):
        with tempfile.TemporaryDirectory() as d:
            for source, named in self.CASES:
                with self.subTest(source=source):
                    path = os.path.join(d, "t.cpp")
                    with open(path, "w", encoding="utf-8") as f:
                        f.write("#include <gtest/gtest.h>\n" + source)
                    b = subprocess.run([CXX, "-std=c++20", "-fsyntax-only", "-I" + COMPAT_INCLUDE, path],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    self.assertNotEqual(b.returncode, 0)
                    first = next(l for l in b.stderr.splitlines() if "error" in l)
                    self.assertIn(named, first)
                    self.assertIn("not supported by vorn's GoogleTest compatibility library", first)


def without_run_details(text):
    """A report less what differs from run to run: thread ids and times."""
    text = re.sub(r"' \(\d+\) panicked", "' (N) panicked", text)
    return re.sub(r"finished in [0-9.]+s", "finished in Ns", text)


class DeathTestsAnew(unittest.TestCase):
    """--gtest_death_test_style=threadsafe: each death test's child is the
    program started afresh, which runs the same test again up to the same
    death test."""

    ANEW = ("--gtest_death_test_style=threadsafe",)

    def test_the_same_report_as_with_forked_children(self):
        forked = harness.run("fixture_gtest_death", "--test-threads", "1", env=dict(CLEAN))
        anew = harness.run("fixture_gtest_death", "--test-threads", "1", *self.ANEW,
                           env=dict(CLEAN))
        self.assertEqual(anew.status, forked.status)
        self.assertEqual(without_run_details(anew.out), without_run_details(forked.out))
        self.assertEqual(anew.err, forked.err)

    def test_each_child_runs_its_own_death_test_of_its_own_test(self):
        with tempfile.TemporaryDirectory(prefix="vorn-death-anew-") as d:
            r = harness.run("fixture_gtest_death_anew", "--show-output", *self.ANEW,
                            env=dict(CLEAN, VORN_FIXTURE_MARKER=os.path.join(d, "seen")))
        self.assertEqual(verdicts(r.out), {
            "Anew::PrintsOnce": "ok", "Anew::TwoDeathTests": "ok",
            "WithState::SeesWhatSetUpDid": "ok", "Anew::NotReachedAgain": "FAILED"})
        # What the test printed before its death test, the child printed
        # too, but only the parent's reaches the report.
        for text in ("printed before\n", "printed after\n"):
            self.assertEqual(r.out.count(text), 1, r.out)
        self.assertIn("Death test: std::abort()\n    Result: could not be run: the test did not "
                      "get to this death test again when run anew in a child process (Exited "
                      "with exit status 0)\n", r.out)
        self.assertEqual(r.status, 101)

    def test_the_children_leave_the_report_files_alone(self):
        with tempfile.TemporaryDirectory(prefix="vorn-death-anew-") as d:
            log, xml = os.path.join(d, "log"), os.path.join(d, "report.xml")
            premature = os.path.join(d, "premature")
            r = harness.run("fixture_gtest_death_anew", "--logfile", log, *self.ANEW,
                            env=dict(CLEAN, VORN_FIXTURE_MARKER=os.path.join(d, "seen"),
                                     XML_OUTPUT_FILE=xml, TEST_PREMATURE_EXIT_FILE=premature))
            self.assertEqual(r.status, 101, r)
            with open(log, encoding="utf-8") as f:
                logged = sorted(f.read().splitlines())
            self.assertEqual(logged, sorted([
                "failed Anew::NotReachedAgain", "ok Anew::PrintsOnce", "ok Anew::TwoDeathTests",
                "ok WithState::SeesWhatSetUpDid"]))
            with open(xml, encoding="utf-8") as f:
                self.assertEqual(f.read().count("<testcase "), 4)
            self.assertFalse(os.path.exists(premature))

    def test_a_child_token_without_its_descriptors_is_refused(self):
        r = harness.run("fixture_gtest_death", env=dict(CLEAN, VORN_DEATH_TEST_CHILD="0 14 Dies::ByAbort"))
        self.assertEqual((r.status, r.out), (101, ""))
        # Descriptor 3 is the runner's copy of its standard output, a pipe here.
        self.assertEqual(r.err, "error: VORN_DEATH_TEST_CHILD is set, but this process was not "
                                "started as a death test's child (descriptor 4 is not a pipe)\n")


CMAKE = os.environ.get("VORN_CMAKE") or "cmake"
CTEST = os.environ.get("VORN_CTEST") or "ctest"


def sh(*cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=600)
    if p.returncode != 0:
        raise AssertionError("%s failed:\n%s" % (" ".join(cmd), p.stdout))
    return p.stdout


@unittest.skipIf(MISSING, MISSING or "")
class Discovery(unittest.TestCase):
    """CMake's gtest_discover_tests registers the same CTest tests on a
    compatibility executable as on the GoogleTest one, and they pass;
    vorn_discover_tests registers them under their vorn names."""

    def test_gtest_discover_tests_registers_the_same_tests(self):
        with tempfile.TemporaryDirectory(prefix="vorn-gtest-discover-") as build:
            sh(CMAKE, "-S", os.path.join(os.path.dirname(__file__), "gtest_discover"), "-B", build,
               "-DCMAKE_CXX_COMPILER=" + CXX, "-DCMAKE_CXX_FLAGS=" + " ".join(CXX_FLAGS),
               "-DCMAKE_PREFIX_PATH=" + (googletest_prefix() or ""), "-DSAMPLES=" + SAMPLES,
               "-DVORN_SOURCE=" + harness.SOURCE_DIR, "-DVORN_LIB_DIR=" + LIB_DIR,
               "-DVORN_SYSTEM_LIBS=" + " ".join(SYSTEM_LIBS),
               "-DVORN_COMPILE_FLAGS=" + " ".join(SANITIZE))
            sh(CMAKE, "--build", build, "-j", str(os.cpu_count() or 2))
            listed = re.findall(r"Test +#\d+: (.+)$", sh(CTEST, "--test-dir", build, "-N"), re.M)
            by_prefix = {}
            for name in listed:
                prefix, _, test = name.partition(":")
                by_prefix.setdefault(prefix, []).append(test)
            self.assertEqual(len(by_prefix["upstream"]), 30, listed)
            self.assertEqual(sorted(by_prefix["compat"]), sorted(by_prefix["upstream"]))
            self.assertIn("PrimeTableTest.ReturnsFalseForNonPrimes<OnTheFlyPrimeTable>",
                          by_prefix["compat"])
            self.assertIn("MeaningfulTestParameters/PrimeTableTest.CanGetNextPrime/(true, 10)",
                          by_prefix["compat"])
            self.assertEqual(sorted(by_prefix["vorn"]),
                             sorted(re.sub(r"[/.]", "::", n) for n in self.gtest_names(build)))
            out = sh(CTEST, "--test-dir", build, "-R", "^(compat|vorn):", "-j",
                     str(os.cpu_count() or 2))
            self.assertIn("100% tests passed, 0 tests failed out of 60", out)
            # A main of its own, with arguments of its own and a report each.
            self.assertEqual(by_prefix["compat_main"], by_prefix["upstream_main"])
            self.assertEqual(sorted(by_prefix["compat_main"]), ["Custom.A.own", "Custom.B.own"])
            out = sh(CTEST, "--test-dir", build, "-R", "_main:", "-V")
            self.assertIn("100% tests passed, 0 tests failed out of 4", out)
            self.assertEqual(out.count("main: left [--data=x] [extra.txt]\n"), 4, out)
            self.assertEqual(out.count("main: data x\n"), 2, out)
            for flavour in ("upstream", "compat"):
                self.assertEqual(sorted(os.listdir(os.path.join(build, "xml_" + flavour))),
                                 ["%s_main:Custom.%s.own.xml" % (flavour, t) for t in "AB"])

    def gtest_names(self, build):
        """The GoogleTest full names, from the compatibility executable's
        own listing."""
        out = sh(os.path.join(build, "compat"), "--gtest_list_tests")
        names, suite = [], None
        for line in out.splitlines():
            if not line.startswith("  "):
                suite = line.split(".")[0]
            else:
                names.append(suite + "." + line.strip().split(" ")[0])
        return names


INSTALLED_PROJECT = """\
cmake_minimum_required(VERSION 3.25)
project(installed_gtest LANGUAGES CXX)
find_package(vorn 0.1 CONFIG REQUIRED)
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
add_executable(sample1 ${SAMPLES}/sample1_unittest.cc ${SAMPLES}/sample1.cc)
target_compile_options(sample1 PRIVATE ${flags})
target_link_options(sample1 PRIVATE ${flags})
target_link_libraries(sample1 PRIVATE vorn::gtest_main)
enable_testing()
include(GoogleTest)
gtest_discover_tests(sample1)
"""


@unittest.skipIf(MISSING, MISSING or "")
class Installed(unittest.TestCase):
    """The installed package: vorn::gtest_main through find_package, and
    pkg-config vorn-gtest-main, build a sample unchanged."""

    def test_cmake_package_and_pkg_config(self):
        with tempfile.TemporaryDirectory(prefix="vorn-gtest-installed-") as work:
            prefix = os.path.join(work, "prefix")
            sh(CMAKE, "--install", LIB_DIR, "--prefix", prefix)
            self.assertTrue(os.path.exists(
                os.path.join(prefix, "include", "vorn", "compat", "gtest", "gtest.h")))
            project = os.path.join(work, "project")
            os.makedirs(project)
            with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
                f.write(INSTALLED_PROJECT)
            build = os.path.join(work, "build")
            sh(CMAKE, "-S", project, "-B", build, "-DCMAKE_CXX_COMPILER=" + CXX,
               "-DCMAKE_CXX_FLAGS=" + " ".join(CXX_FLAGS), "-DCMAKE_PREFIX_PATH=" + prefix, "-DSAMPLES=" + SAMPLES, "-DFLAGS=" + " ".join(SANITIZE))
            sh(CMAKE, "--build", build)
            self.assertIn("100% tests passed, 0 tests failed out of 6",
                          sh(CTEST, "--test-dir", build, "-j", "4"))

            env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
            flags = subprocess.run(["pkg-config", "--cflags", "--libs", "vorn-gtest-main"], env=env,
                                   stdout=subprocess.PIPE, text=True, check=True).stdout.split()
            exe = os.path.join(work, "by_pkg_config")
            sh(CXX, "-std=c++20", *FLAGS, os.path.join(SAMPLES, "sample1_unittest.cc"),
               os.path.join(SAMPLES, "sample1.cc"), *flags, "-o", exe)
            r = harness.run(exe, env=dict(CLEAN))
            self.assertEqual(r.status, 0, r)
            self.assertIn("test result: ok. 6 passed;", r.out)


if __name__ == "__main__":
    if MISSING:
        # The semantics still run; the whole driver is then reported skipped
        # (status 77), never passed, with the reason.
        result = unittest.main(verbosity=2, exit=False).result
        print("skipped: " + MISSING)
        sys.exit(1 if not result.wasSuccessful() else 77)
    harness.main()
