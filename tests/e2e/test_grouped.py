"""Tests with fixtures, tables and types (fixture_grouped_tests), as users
and tools see them: names in listings and runs, filters, each row and type a
test of its own in every format, the row's values in its failure report, and
the order and failures of set-up, body and tear-down."""

import json
import re
import xml.etree.ElementTree as ET

import harness
from harness import run

EXE = "fixture_grouped_tests"
JSON_ARGS = ("-Z", "unstable-options", "--format", "json")

# Every test the fixture registers, in the table's order, with its verdict.
VERDICTS = [
    ("forms::Basket::size", "ok"),
    ("forms::FailingSetUp::never_runs_its_body", "FAILED"),
    ("forms::FailingTearDown::body_returns_a_status_first", "FAILED"),
    ("forms::FailingTearDown::body_throws_first", "ok"),
    ("forms::FailingTearDown::both_fail", "ok"),
    ("forms::FailingTearDown::passes_but_tears_down_badly", "FAILED"),
    ("forms::Journal::body_fails_and_tears_down", "FAILED"),
    ("forms::Journal::ignored_as_asked", "ignored, not today"),
    ("forms::Journal::records_an_entry", "ok"),
    ("forms::Journal::size", "ok"),
    ("forms::Journal::starts_empty_again", "ok"),
    ("forms::array_sums::0", "ok"),
    ("forms::empty_by_default::std::map<int, int>", "ok"),
    ("forms::empty_by_default::std::string", "ok"),
    ("forms::empty_by_default::std::vector<char>", "ok"),
    ("forms::exit_statuses::0", "ok"),
    ("forms::exit_statuses::1", "FAILED"),
    ("forms::halves_round_down::double", "FAILED"),
    ("forms::halves_round_down::int", "ok"),
    ("forms::halves_round_down::std::uint8_t", "ok"),
    ("forms::pair_sums::0", "ok"),
    ("forms::pair_sums::1", "ok"),
    ("forms::slow_rows::0", "ignored, too slow"),
    ("forms::slow_rows::1", "ignored, too slow"),
    ("forms::squares::0", "ok"),
    ("forms::squares::1", "ok"),
    ("forms::squares::2", "FAILED"),
    ("forms::squares::large side", "ok"),
    ("forms::word_counts::0", "ok"),
    ("forms::word_counts::1", "ok"),
    ("forms::word_counts::tabs", "ok"),
]
NAMES = [name for name, _ in VERDICTS]
FAILED = [name for name, verdict in VERDICTS if verdict == "FAILED"]
TEST_LINE = re.compile(r"^test (.+?)(?: - should panic)? \.\.\. (.+)$", re.M)


def where(needle):
    return harness.fixture_position("grouped_tests.cpp", needle)


def panic(name, needle, message):
    return b"\nthread '%s' ({tid}) panicked at %s:\n%s\n" % (name.encode(), where(needle), message)


def sections(stdout, heading=b"failures"):
    """Test name -> its captured output, from a pretty report's sections."""
    block = stdout.split(b"\n%s:\n\n" % heading, 1)[1].split(b"\n%s:\n    " % heading, 1)[0]
    parts = re.split(rb"^---- (.+) stdout ----\n", block, flags=re.M)
    return {parts[i].decode(): parts[i + 1][:-1] for i in range(1, len(parts), 2)}


NOTE = b"note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n"


def without_note(text):
    return text.replace(NOTE, b"")


class Names(harness.unittest.TestCase):
    def test_listing_names_every_fixture_test_row_and_type(self):
        r = run(EXE, "--list")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(r.out, "".join("%s: test\n" % n for n in NAMES) +
                         "\n%d tests, 0 benchmarks\n" % len(NAMES))

    def test_json_listing_points_at_the_name_written_after_the_macro(self):
        r = run(EXE, "--list", *JSON_ARGS, env=harness.PREVIEW)
        self.assertEqual(r.status, 0, r)
        found = {e["name"]: e for e in map(json.loads, r.stdout.splitlines()) if e.get("name")}
        self.assertEqual(sorted(found), NAMES)
        # (test, text its position spans, a needle on its line)
        cases = [
            ("forms::Journal::records_an_entry", "records_an_entry", "VORN_TEST_F(Journal, records_an_entry"),
            ("forms::Basket::size", "size", "VORN_TEST_F(Basket, size"),
            ("forms::squares::2", "squares", "VORN_TEST_TABLE(squares"),
            ("forms::squares::large side", "squares", "VORN_TEST_TABLE(squares"),
            ("forms::empty_by_default::std::string", "empty_by_default", "VORN_TEST_TYPES(empty_by_default"),
        ]
        for name, spanned, needle in cases:
            with self.subTest(name=name):
                e = found[name]
                path, line, column = where(needle.encode()).decode().rsplit(":", 2)
                start = int(column) + needle.index(spanned)
                self.assertEqual((e["source_path"], e["start_line"], e["start_col"], e["end_line"],
                                  e["end_col"]),
                                 (path, int(line), start, int(line), start + len(spanned)))

    def test_filters_select_rows_and_types_like_other_tests(self):
        cases = [
            (("--exact", "forms::squares::2"), ["forms::squares::2"]),
            (("forms::squares::",), [n for n in NAMES if n.startswith("forms::squares::")]),
            (("::std::",), [n for n in NAMES if "::std::" in n]),
            (("Journal", "--skip", "size"), [n for n in NAMES if "Journal" in n and "size" not in n]),
        ]
        for args, selected in cases:
            with self.subTest(args=args):
                r = run(EXE, "--test-threads=1", *args)
                self.assertEqual([m.group(1) for m in TEST_LINE.finditer(r.out)], selected)


class Run(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.serial = run(EXE, "--test-threads=1")
        cls.parallel = run(EXE, "--test-threads=8")
        cls.shown = run(EXE, "--test-threads=1", "--show-output")

    def test_each_row_type_and_fixture_test_has_its_own_verdict(self):
        for r in (self.serial, self.parallel):
            with self.subTest(threads=r is self.parallel and 8 or 1):
                self.assertEqual(r.status, 101, r)
                got = sorted((m.group(1), m.group(2)) for m in TEST_LINE.finditer(r.out))
                self.assertEqual(got, sorted(VERDICTS))
                self.assertIn("test result: FAILED. 21 passed; 7 failed; 3 ignored; 0 measured; "
                              "0 filtered out;", r.out)
        self.assertEqual(sorted(sections(self.parallel.stdout)), sorted(FAILED))

    def test_failure_reports(self):
        got = {name: without_note(text) for name, text in
               sections(harness.normalise(self.serial.stdout)).items()}
        expected = {
            # A bad row shows its values; its neighbours still pass.
            "forms::squares::2": b"row: side = 3, expected = 10\n" + panic(
                "forms::squares::2", b"VORN_ASSERT_EQ(std::uint64_t(side)",
                b"assertion `left == right` failed\n  left: 9\n right: 10"),
            "forms::halves_round_down::double": panic(
                "forms::halves_round_down::double", b"VORN_ASSERT_EQ(TestType(3)",
                b"assertion `left == right` failed\n  left: 1.5\n right: 1"),
            # Set-up on the test's own thread, then the body's failure, then tear-down.
            "forms::Journal::body_fails_and_tears_down":
                b"set-up on 'forms::Journal::body_fails_and_tears_down'\n" + panic(
                    "forms::Journal::body_fails_and_tears_down", b"VORN_ASSERT_EQ(entries.size(), 2u",
                    b"assertion `left == right` failed: the body's failure\n  left: 1\n right: 2") +
                b"tear-down of 1 entries\n",
            # A failed set-up runs neither body nor tear-down.
            "forms::FailingSetUp::never_runs_its_body": panic(
                "forms::FailingSetUp::never_runs_its_body", b'VORN_FAIL("no connection',
                b"no connection in set-up"),
            "forms::FailingTearDown::passes_but_tears_down_badly": panic(
                "forms::FailingTearDown::passes_but_tears_down_badly", b"VORN_ASSERT_EQ(open_files",
                b"assertion `left == right` failed: left open in tear-down\n  left: 1\n right: 0"),
            # The body's returned status stays the test's failure after the
            # tear-down's, which is reported as it is raised.
            "forms::FailingTearDown::body_returns_a_status_first": panic(
                "forms::FailingTearDown::body_returns_a_status_first", b"VORN_ASSERT_EQ(open_files",
                b"assertion `left == right` failed: left open in tear-down\n  left: 1\n right: 0") + panic(
                "forms::FailingTearDown::body_returns_a_status_first", b"body_returns_a_status_first",
                b"the test returned a termination value with a non-zero status code (3) which "
                b"indicates a failure"),
            # A returned status is reported at the table's own position.
            "forms::exit_statuses::1": b"row: status = 3\n" + panic(
                "forms::exit_statuses::1", b"exit_statuses",
                b"the test returned a termination value with a non-zero status code (3) which "
                b"indicates a failure"),
        }
        self.assertEqual(got, expected)

    def test_set_up_body_and_tear_down_run_in_order_with_a_fresh_fixture_each(self):
        got = sections(harness.normalise(self.shown.stdout), b"successes")
        self.assertEqual(got["forms::Journal::records_an_entry"],
                         b"set-up on 'forms::Journal::records_an_entry'\nbody sees 1 entry\n"
                         b"tear-down of 1 entries\n")
        self.assertEqual(got["forms::Journal::starts_empty_again"],
                         b"set-up on 'forms::Journal::starts_empty_again'\ntear-down of 1 entries\n")
        # When both fail, the body's failure is the test's (the expected
        # failure matched it), and the tear-down's is still reported.
        both = without_note(got["forms::FailingTearDown::both_fail"])
        self.assertEqual(both, panic("forms::FailingTearDown::both_fail", b'VORN_FAIL("the body',
                                     b"the body's failure") +
                         panic("forms::FailingTearDown::both_fail", b"VORN_ASSERT_EQ(open_files",
                               b"assertion `left == right` failed: left open in tear-down\n"
                               b"  left: 1\n right: 0"))
        self.assertEqual(got["forms::word_counts::tabs"], b'row: text = "x\\ty", lengths = [3]\n')
        self.assertRegex(got["forms::array_sums::0"],
                         rb"^row: values = \[1, 2, 3\], scale = 0x[0-9a-f]+, sum = 12\n$")
        self.assertEqual(got["forms::pair_sums::1"], b"row: pair = (2, 2), extra = {1: 1}, sum = 5\n")
        self.assertEqual(got["forms::squares::large side"],
                         b"row: side = 65536, expected = 4294967296\n")


class Reports(harness.unittest.TestCase):
    def test_json_has_one_start_and_one_end_per_row_and_type(self):
        r = run(EXE, "--test-threads=4", *JSON_ARGS, env=harness.PREVIEW)
        self.assertEqual(r.status, 101, r)
        events = [json.loads(line) for line in r.stdout.splitlines()]
        tests = [e for e in events if e["type"] == "test"]
        started = sorted(e["name"] for e in tests if e["event"] == "started")
        ended = {e["name"]: e for e in tests if e["event"] in ("ok", "failed", "ignored")}
        self.assertEqual(started, NAMES)
        self.assertEqual(sorted(ended), NAMES)
        self.assertEqual(sorted(n for n, e in ended.items() if e["event"] == "failed"), FAILED)
        self.assertIn("row: side = 3, expected = 10\n", ended["forms::squares::2"]["stdout"])

    def test_junit_has_one_testcase_per_row_and_type(self):
        r = run(EXE, "--test-threads=4", "-Z", "unstable-options", "--format", "junit",
                env=harness.PREVIEW)
        self.assertEqual(r.status, 101, r)
        suite = ET.fromstring(r.stdout.split(b"\n", 1)[0]).find("testsuite")
        cases = {(c.get("classname"), c.get("name")): c for c in suite.iter("testcase")}
        # Ignored tests are counted, not listed.
        self.assertEqual((suite.get("tests"), suite.get("failures"), suite.get("skipped")),
                         (str(len(NAMES)), str(len(FAILED)), "3"))
        self.assertEqual(sorted("%s::%s" % key for key in cases),
                         [n for n, v in VERDICTS if not v.startswith("ignored")])
        row = cases[("forms::squares", "2")]
        self.assertIsNotNone(row.find("failure"))
        self.assertIn("row: side = 3, expected = 10", row.findtext("system-out"))
        self.assertIsNone(cases[("forms::squares", "large side")].find("failure"))
        self.assertIsNotNone(cases[("forms::halves_round_down", "double")].find("failure"))


if __name__ == "__main__":
    harness.main()
