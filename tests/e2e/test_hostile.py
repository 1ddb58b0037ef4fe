"""Tests that are rude to the process they run in: they change its
environment, fork, change signal dispositions or limits, or start it in an
odd way. None of it may crash the run, lose another test's report or turn a
failing run green.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ENVIRONMENT = "fixture_hostile_environment"


class EnvironmentChanges(unittest.TestCase):
    def test_failures_are_reported_while_another_test_changes_the_environment(self):
        # The failure reports used to read VORN_BACKTRACE from the environment
        # each time, and a concurrent setenv crashed them (SIGSEGV) in most
        # runs. A few runs, since the race is a matter of timing.
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                r = harness.run(ENVIRONMENT, "--test-threads", "6")
                self.assertEqual((r.status, r.stderr), (101, b""), r)
                failing = [b"hostile_environment::fails_" + x for x in (b"a", b"b", b"c", b"d")]
                self.assertEqual(harness.verdicts(r.stdout), {
                    b"hostile_environment::changes_the_environment": b"ok",
                    b"hostile_environment::passes": b"ok",
                    **{name: b"FAILED" for name in failing}})
                sections = harness.failure_sections(harness.normalise(r.stdout))
                self.assertEqual(sorted(sections), failing)
                for name in failing:
                    self.assertEqual(sections[name].count(b"panicked at"), 500)
                self.assertTrue(harness.normalise(r.stdout).endswith(
                    b"\ntest result: FAILED. 2 passed; 4 failed; 0 ignored; 0 measured; "
                    b"0 filtered out; finished in {seconds}s\n\n"), r.stdout[-200:])


if __name__ == "__main__":
    harness.main()
