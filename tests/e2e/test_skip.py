"""Skipping a test at run time, as users and tools see it: the verdict and
reason in every report format, the tally, and what skipping cannot hide
(fixture_skip_outcomes)."""

import json
import os
import re
import tempfile

import harness
from harness import run, NOTE, PREVIEW

FIXTURE = "fixture_skip_outcomes"


def full(name):
    return b"skip_outcomes::" + name


def where(needle):
    return harness.fixture_position("skip_outcomes.cpp", needle)


# Test name -> verdict of the pretty report, ignore reason of the JSON line
# (None: an ignored test without a message; "": not ignored).
OUTCOMES = {
    b"expected_failure_that_skips": (b"ignored, not on this platform", "not on this platform"),
    b"function_form": (b"ignored, no network", "no network"),
    b"NeedsGpu::skipped_in_set_up": (b"ignored, no GPU in set-up", "no GPU in set-up"),
    b"ignored_statically": (b"ignored, not ready", "not ready"),
    b"passes": (b"ok", ""),
    b"skips_after_a_failed_check": (b"FAILED", ""),
    b"skips_on_a_started_thread": (b"FAILED", ""),
    b"with_a_reason": (b"ignored, needs 2 GPUs", "needs 2 GPUs"),
    b"without_a_reason": (b"ignored", None),
}

SUMMARY = b"test result: FAILED. 1 passed; 2 failed; 6 ignored; 0 measured; 0 filtered out;"


def json_run(*args):
    r = run(FIXTURE, "--test-threads=1", "-Z", "unstable-options", "--format=json", *args,
            env=PREVIEW)
    return r, [json.loads(line) for line in r.out.splitlines()]


class Skip(harness.unittest.TestCase):
    def test_pretty_verdicts_tally_and_what_skipping_cannot_hide(self):
        r = run(FIXTURE, "--test-threads=1")
        self.assertEqual(r.status, 101, r)
        stdout = harness.normalise(r.stdout)
        self.assertEqual(harness.verdicts(stdout),
                         {full(k): v for k, (v, _) in OUTCOMES.items()})
        self.assertIn(SUMMARY, stdout)
        sections = {k: v.replace(NOTE, b"") for k, v in harness.failure_sections(stdout).items()}
        self.assertEqual(sections, {
            full(b"skips_after_a_failed_check"): harness.panic(
                full(b"skips_after_a_failed_check"), where(b"VORN_CHECK_EQ(1, 2)"),
                b"check `left == right` failed\n  left: 1\n right: 2"),
            full(b"skips_on_a_started_thread"): harness.panic(
                b"<unnamed>", where(b'VORN_SKIP("from a thread")'),
                b"VORN_SKIP outside the thread that runs a test's body: from a thread"),
        })

    def test_terse_report_and_its_one_ignored_test_line(self):
        r = run(FIXTURE, "-q", "--exact", "skip_outcomes::with_a_reason")
        self.assertEqual(r.status, 0, r)
        self.assertEqual(harness.normalise(r.stdout),
                         b"\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; "
                         b"0 measured; 8 filtered out; finished in {seconds}s\n\n"
                         b"test: skip_outcomes::with_a_reason, ignore_message: needs 2 GPUs\n\n")

    def test_a_skipped_test_has_no_execution_time(self):
        r = run(FIXTURE, "--exact", "skip_outcomes::with_a_reason", "skip_outcomes::passes",
                "--test-threads=1", "--report-time", "-Z", "unstable-options", env=PREVIEW)
        self.assertEqual(r.status, 0, r)
        self.assertRegex(r.out, r"\ntest skip_outcomes::passes \.\.\. ok <\d+\.\d{3}s>\n")
        self.assertIn("\ntest skip_outcomes::with_a_reason ... ignored, needs 2 GPUs\n", r.out)

    def test_json_lines(self):
        r, lines = json_run()
        self.assertEqual(r.status, 101, r)
        results = {line["name"].encode(): line for line in lines
                   if line["type"] == "test" and line["event"] != "started"}
        for name, (_, reason) in OUTCOMES.items():
            with self.subTest(name=name.decode()):
                line = results[full(name)]
                if reason == "":
                    self.assertNotEqual(line["event"], "ignored")
                    continue
                self.assertEqual(line["event"], "ignored")
                self.assertEqual(line.get("message"), reason)
        # What the test printed before it skipped is kept.
        self.assertEqual(results[full(b"with_a_reason")]["stdout"], "printed before the skip\n")
        self.assertEqual(lines[-1]["ignored"], 6)
        self.assertEqual(lines[-1]["failed"], 2)

    def test_junit_document(self):
        r = run(FIXTURE, "--test-threads=1", "-Z", "unstable-options", "--format=junit",
                env=PREVIEW)
        self.assertEqual(r.status, 101, r)
        self.assertIn(b'failures="2" tests="9" skipped="6" >', r.stdout)
        cases = dict(re.findall(rb'<testcase classname="skip_outcomes" name="(\w+)" time="[0-9.]+"'
                                rb'(/>|>.*?</testcase>)', r.stdout))
        # A test that was not run has no element; one that skipped itself has
        # its skipped element, with the reason and what it printed.
        self.assertNotIn(b"ignored_statically", cases)
        self.assertEqual(cases[b"with_a_reason"],
                         b'><skipped message="needs 2 GPUs"/><system-out><![CDATA[printed before'
                         b" the skip]]>&#xA;<![CDATA[]]></system-out></testcase>")
        self.assertEqual(cases[b"without_a_reason"], b"><skipped/></testcase>")
        self.assertEqual(cases[b"expected_failure_that_skips"],
                         b'><skipped message="not on this platform"/></testcase>')
        self.assertTrue(cases[b"skips_after_a_failed_check"].startswith(b'><failure type="assert"/>'))

    def test_log_records(self):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "log.txt")
            r = run(FIXTURE, "--test-threads=1", "--logfile", log)
            self.assertEqual(r.status, 101, r)
            with open(log, "rb") as f:
                records = set(f.read().splitlines())
        self.assertEqual(records, {
            b"ignored: not on this platform skip_outcomes::expected_failure_that_skips",
            b"ignored: no network skip_outcomes::function_form",
            b"ignored: no GPU in set-up skip_outcomes::NeedsGpu::skipped_in_set_up",
            b"ignored: not ready skip_outcomes::ignored_statically",
            b"ok skip_outcomes::passes",
            b"failed skip_outcomes::skips_after_a_failed_check",
            b"failed skip_outcomes::skips_on_a_started_thread",
            b"ignored: needs 2 GPUs skip_outcomes::with_a_reason",
            b"ignored skip_outcomes::without_a_reason",
        })


if __name__ == "__main__":
    harness.main()
