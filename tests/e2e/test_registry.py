"""The registry of macro-registered tests as users see it: the names it gives
tests in every kind of namespace, with and without RTTI
(fixture_registry_names), a name registered twice stops the executable
before anything runs, naming both places (fixture_registry_duplicate), and
tests written far along a long line start, list and run
(fixture_registry_long_line)."""

import json
import os
import tempfile

import harness
from harness import run


class DuplicateNames(harness.unittest.TestCase):
    def test_both_registrations_are_named(self):
        expected = (
            b"error: the test name 'registry_duplicate::twice' is registered twice: at %s and at %s\n"
            % (harness.fixture_position("registry_duplicate.cpp", b"twice) {}"),
               harness.fixture_position("registry_duplicate.cpp", b"  constexpr std::source_location")))
        # Also when the filters leave both out: only the selected tests become
        # entries, but every name is checked.
        for args in ([], ["no_such_test"], ["--exact", "elsewhere"], ["--skip", "twice"],
                     ["--list", "no_such_test"], ["--list"],
                     ["-Z", "unstable-options", "--format", "json", "--list"]):
            with self.subTest(args=args):
                r = run("fixture_registry_duplicate", *args, env=harness.PREVIEW)
                self.assertEqual(r.status, 101, r)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr, expected)
        # Nor is a log file made, for a listing or a run.
        with tempfile.TemporaryDirectory() as d:
            for args in (["--list"], []):
                with self.subTest(args=args, logfile=True):
                    log = os.path.join(d, "log.txt")
                    r = run("fixture_registry_duplicate", "--logfile", log, *args)
                    self.assertEqual(r.status, 101, r)
                    # (After the warning that the option is deprecated.)
                    self.assertTrue(r.stderr.endswith(expected), r.stderr)
                    self.assertFalse(os.path.exists(log))


NAMES = [
    b"at_the_root",
    b"registry_names::a_benchmark",
    b"registry_names::in_an_anonymous_namespace",
    b"registry_names::in_one_namespace",
    b"registry_names::outer::inner::under_an_anonymous_namespace",
    b"registry_names::v2::in_an_inline_namespace",
    b"registry_names::with_a_table::0",
    b"registry_names::with_a_table::1",
    b"registry_names::with_types::int",
    b"registry_names::with_types::long",
    b"registry_names::Counter::with_a_fixture",
]


class Names(harness.unittest.TestCase):
    def listed(self, fixture):
        r = run(fixture, "--list")
        self.assertEqual(r.status, 0, r)
        return sorted(line.rsplit(b": ", 1)[0] for line in r.stdout.splitlines() if b": " in line)

    def test_listed_in_byte_order_of_the_names_whatever_the_order_written(self):
        # The file writes them in another order (the fixture's test, whose
        # name sorts first among its namespace's, near the end).
        r = run("fixture_registry_names", "--list")
        self.assertEqual(r.status, 0, r)
        listed = [line.rsplit(b": ", 1)[0] for line in r.stdout.splitlines() if b": " in line]
        self.assertEqual(listed, sorted(NAMES))

    def test_enclosing_namespaces_without_the_anonymous_ones(self):
        self.assertEqual(self.listed("fixture_registry_names"), sorted(NAMES))

    def test_without_rtti_the_names_are_the_same(self):
        got = self.listed("fixture_registry_names_without_rtti")
        expected = sorted(NAMES)
        if harness.CLANG:
            # Read from the function's signature, where Clang may leave an
            # inline namespace out.
            inline = b"registry_names::v2::in_an_inline_namespace"
            got = [inline if n == b"registry_names::in_an_inline_namespace" else n for n in got]
        self.assertEqual(sorted(got), expected)


class LongLine(harness.unittest.TestCase):
    """GCC gives no column to a position past the 4096th byte of its line; a
    test declared there stopped the executable with SIGFPE before it ran or
    listed anything."""

    FIXTURE = "fixture_registry_long_line"

    def test_every_test_runs_and_lists(self):
        r = run(self.FIXTURE)
        self.assertEqual(r.status, 0, r)
        self.assertIn(b"test result: ok. 206 passed; 0 failed;", r.stdout)
        r = run(self.FIXTURE, "--list")
        self.assertEqual(r.status, 0, r)
        self.assertTrue(r.stdout.endswith(b"\n206 tests, 0 benchmarks\n"), r.stdout[-200:])

    def test_a_column_is_the_names_or_zero_where_the_compiler_knows_none(self):
        with open(os.path.join(harness.SOURCE_DIR, "tests/fixtures/registry_long_line.cpp"), "rb") as f:
            lines = f.read().split(b"\n")
        r = run(self.FIXTURE, "--list", "-Z", "unstable-options", "--format", "json", env=harness.PREVIEW)
        self.assertEqual(r.status, 0, r)
        events = [json.loads(line) for line in r.stdout.splitlines()]
        tests = [e for e in events if e["event"] == "discovered"]
        self.assertEqual(len(tests), 206)
        for e in tests:
            with self.subTest(name=e["name"]):
                # The name as written (a table's or a typed test's for its cases).
                parts = e["name"].split("::")[1:]
                part = parts[1] if parts[0] == "Cell" else parts[0]
                text = lines[e["start_line"] - 1]
                name_at = text.find(b"(" + part.encode()) + 2
                if part == "with_a_fixture":
                    name_at = text.find(b"Cell, with_a_fixture") + 7
                macro_at = text.rfind(b"VORN_TEST", 0, name_at) + 1
                self.assertGreater(name_at, 1)
                if e["start_col"] == 0 and not harness.CLANG and macro_at > 4096:
                    self.assertEqual(e["end_col"], 0)
                    continue
                self.assertEqual(e["start_col"], name_at)
                self.assertEqual(e["end_col"], name_at + len(part))


if __name__ == "__main__":
    harness.main()
