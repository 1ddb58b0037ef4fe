"""The JUnit XML document, as build servers and report readers see it.

Every document here is checked to be one line, well-formed (xml.etree and
`xmllint --noout`), valid against the JUnit schema that CI servers validate
with, and read by python3-junitparser with the right counts.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from test_json import every_lead_and_boundary  # noqa: E402

MODELS = "vorn_models_tests"
MIXED = "fixture_report_mixed"
BYTES = "fixture_report_bytes"
ABORT = "fixture_report_abort"
JUNIT_ARGS = ("-Z", "unstable-options", "--format", "junit")
DECLARATION = b'<?xml version="1.0" encoding="UTF-8"?>'

_TID = re.compile(rb"' \(\d+\) panicked at")
_TIME = re.compile(rb' time="([0-9.]+)"')
# Characters XML 1.0 does not allow; the report writes U+FFFD for them.
_NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def schema_path():
    for path in (os.path.join(harness.SOURCE_DIR, "..", "shared", "data", "junit-10.xsd"),
                 "/work/shared/data/junit-10.xsd"):
        if os.path.isfile(path):
            return path
    return None


def as_xml_reads_it(text):
    """Text as an XML reader gives it back from the report: characters XML
    forbids as U+FFFD, everything else (carriage returns too) as it was."""
    return _NOT_XML.sub("\ufffd", text)


# Reads a document with junitparser and prints what it found as JSON.
_JUNITPARSER_SCRIPT = r"""
import json, sys
from junitparser import JUnitXml, TestSuite
xml = JUnitXml.fromfile(sys.argv[1])
suites = [xml] if isinstance(xml, TestSuite) else list(xml)
out = []
for s in suites:
    cases = []
    for c in s:
        cases.append({"classname": c.classname, "name": c.name, "time": c.time,
                      "results": [type(r).__name__ for r in c.result],
                      "system_out": c.system_out})
    out.append({"name": s.name, "tests": s.tests, "failures": s.failures,
                "skipped": s.skipped, "errors": s.errors, "cases": cases})
print(json.dumps(out))
"""


def junitparser_python():
    """A Python interpreter that can import junitparser, or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and os.path.exists(python):
            p = subprocess.run([python, "-c", "import junitparser"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            if p.returncode == 0:
                return python
    return None


# The runs whose documents every consumer must accept, with the counts of
# tests, failures and skipped tests they must report.
DOCUMENTS = [
    ((MODELS,), {}, (1, 0, 0)),
    ((MODELS, "--report-time"), {}, (1, 0, 0)),
    ((MODELS, "no_such_test"), {}, (0, 0, 0)),
    ((MIXED, "--test-threads", "1"), {}, (10, 3, 2)),
    ((MIXED, "--show-output", "--report-time"), {}, (10, 3, 2)),
    ((MIXED, "--ensure-time"), {"VORN_TEST_TIME_UNIT": "1,1"}, (10, None, 2)),
    ((MIXED, "--fail-fast", "--test-threads", "1"), {}, (10, 1, 0)),
    ((MIXED, "--shuffle", "--include-ignored"), {}, (10, 3, 0)),
    ((BYTES,), {}, (1, 1, 0)),
    ((BYTES, "--show-output"), {}, (1, 1, 0)),
]


class JunitDocument(unittest.TestCase):
    def run_junit(self, name, *args, env=None, status=None):
        full_env = dict(harness.PREVIEW)
        full_env.update(env or {})
        r = harness.run(name, *JUNIT_ARGS, *args, env=full_env)
        if status is not None:
            self.assertEqual(r.status, status, r)
        self.assertEqual(r.stderr, b"", r)
        self.assertTrue(r.stdout.startswith(DECLARATION), r)
        # One line: the only line feed ends the document.
        self.assertEqual(r.stdout.count(b"\n"), 1, r)
        self.assertTrue(r.stdout.endswith(b"\n"), r)
        r.root = ET.fromstring(r.stdout)
        self.assertEqual(r.root.tag, "testsuites")
        return r

    def suite(self, r):
        suites = r.root.findall("testsuite")
        self.assertEqual(len(suites), 1)
        return suites[0]

    def cases(self, r):
        return {c.get("name"): c for c in self.suite(r).findall("testcase")}

    def all_documents(self):
        """(label, run, counts) for every run of DOCUMENTS."""
        return [(" ".join([name] + args), self.run_junit(name, *args, env=env), counts)
                for (name, *args), env, counts in DOCUMENTS]

    # ---- byte-for-byte documents -----------------------------------------------

    def test_plain_run_writes_the_single_line(self):
        r = self.run_junit(MODELS, status=0)
        self.assertEqual(r.stdout, DECLARATION + (
            b'<testsuites><testsuite name="test" package="test" id="0" errors="0" failures="0" '
            b'tests="1" skipped="0" ><testcase classname="tests" '
            b'name="patch_grid_uses_valid_convolution_extent" time="0"/><system-out/>'
            b'<system-err/></testsuite></testsuites>\n'))

    def test_report_time_fills_the_time(self):
        r = self.run_junit(MODELS, "--report-time", status=0)
        times = _TIME.findall(r.stdout)
        self.assertEqual(len(times), 1)
        self.assertGreater(float(times[0]), 0)
        self.assertEqual(_TIME.sub(b' time="0"', r.stdout),
                         self.run_junit(MODELS, status=0).stdout)

    def test_filter_that_selects_nothing(self):
        r = self.run_junit(MODELS, "no_such_test", status=0)
        self.assertEqual(r.stdout, DECLARATION + (
            b'<testsuites><testsuite name="test" package="test" id="0" errors="0" failures="0" '
            b'tests="0" skipped="0" ><system-out/><system-err/></testsuite></testsuites>\n'))

    def test_every_outcome(self):
        r = self.run_junit(MIXED, "--test-threads", "1", status=101)
        self.assertEqual(_TID.sub(b"' ({tid}) panicked at", r.stdout),
                         harness.golden("report_mixed.xml"))

    # ---- what readers get back -------------------------------------------------

    def test_text_reads_back(self):
        r = self.run_junit(MIXED, "--test-threads", "1", status=101)
        cases = self.cases(r)
        self.assertEqual(cases['odd "quoted" \\ name'].get("classname"), "report")
        self.assertEqual(cases["top_level"].get("classname"), "vorn_models")
        self.assertNotIn("skipped_silently", cases)
        self.assertNotIn("skipped_with_reason", cases)
        self.assertIsNone(cases["prints_and_passes"].find("system-out"))

        failure = cases["wrong_message"].find("failure")
        self.assertEqual(failure.get("type"), "assert")
        self.assertEqual(failure.get("message"),
                         'panic did not contain expected string\n'
                         '      panic message: "something else"\n'
                         ' expected substring: "a \\"b\\" & <c>"')
        self.assertEqual(cases["prints_controls_and_fails"].find("system-out").text.split("\n\n")[0],
                         "tab\there \ufffd vt \ufffd[31mred\ufffd[0m caf\u00e9 bad\ufffd "
                         "nul\ufffd end")
        self.assertEqual(cases["prints_markup_and_fails"].find("system-out").text.split("\n\n")[0],
                         "<?xml?> ]]> <![CDATA[x]]>")
        self.assertIsNone(cases["prints_markup_and_fails"].find("failure").get("message"))

    def test_show_output_for_passing_tests(self):
        r = self.run_junit(MIXED, "--exact", "report::prints_and_passes", "--show-output",
                           status=0)
        self.assertIn(b'<testcase classname="report" name="prints_and_passes" time="0">'
                      b'<system-out><![CDATA[chatty line]]>&#xA;<![CDATA[]]></system-out>'
                      b'</testcase>', r.stdout)
        r = self.run_junit(MIXED, "--exact", "report::prints_and_passes", status=0)
        self.assertIn(b'<testcase classname="report" name="prints_and_passes" time="0"/>',
                      r.stdout)

    def test_time_limit_failure(self):
        r = self.run_junit(MIXED, "--exact", "report::sleeps_20ms", "--ensure-time",
                           env={"VORN_TEST_TIME_UNIT": "1,1"}, status=101)
        case = self.cases(r)["sleeps_20ms"]
        self.assertEqual([child.tag for child in case], ["failure"])
        self.assertEqual(case.find("failure").attrib, {"type": "timeout"})
        self.assertGreaterEqual(float(case.get("time")), 0.02)
        self.assertEqual(self.suite(r).get("failures"), "1")

    def test_timed_out_test_never_shows_its_output(self):
        # A zero limit: any passing test is too slow.
        r = self.run_junit(MIXED, "--exact", "report::prints_and_passes", "--ensure-time",
                           env={"VORN_TEST_TIME_UNIT": "0,0"}, status=101)
        case = self.cases(r)["prints_and_passes"]
        self.assertEqual([child.tag for child in case], ["failure"])
        self.assertEqual(case.find("failure").attrib, {"type": "timeout"})

    def test_fail_fast_keeps_the_selected_count(self):
        r = self.run_junit(MIXED, "--fail-fast", "--test-threads", "1", status=101)
        suite = self.suite(r)
        self.assertEqual((suite.get("tests"), suite.get("failures"), suite.get("skipped")),
                         ("10", "1", "0"))
        names = [c.get("name") for c in suite.findall("testcase")]
        self.assertEqual(names, ['odd "quoted" \\ name', "passes_quietly", "prints_and_passes",
                                 "prints_controls_and_fails"])

    def test_shuffled_run_leaves_out_the_seed(self):
        r = self.run_junit(MIXED, "--shuffle-seed", "12345", status=101)
        suite = self.suite(r)
        self.assertEqual(sorted(suite.attrib),
                         ["errors", "failures", "id", "name", "package", "skipped", "tests"])
        self.assertNotIn(b"12345", r.stdout[:r.stdout.index(b"<testcase")])
        self.assertEqual(len(suite.findall("testcase")), 8)

    def test_process_ending_mid_run_leaves_the_declaration(self):
        r = harness.run(ABORT, *JUNIT_ARGS, env=harness.PREVIEW)
        self.assertNotEqual(r.status, 0, r)
        self.assertEqual(r.stdout, DECLARATION)

    def test_captured_bytes_decode_as_the_unicode_standard_recommends(self):
        r = self.run_junit(BYTES, status=101)
        text = self.cases(r)["every_lead_and_boundary"].find("system-out").text
        expected = as_xml_reads_it(every_lead_and_boundary().decode("utf-8", "replace"))
        # The printed bytes, then the report of the failure the test returned.
        self.assertEqual(text[:len(expected)], expected)
        self.assertRegex(text[len(expected):],
                         r"^\nthread 'report_bytes::every_lead_and_boundary' \(\d+\) panicked at "
                         r"tests/fixtures/report_bytes\.cpp:\d+:\d+:\n.*non-zero status code \(1\)")

    # ---- consumers ---------------------------------------------------------------

    def test_documents_are_well_formed_for_xmllint(self):
        xmllint = shutil.which("xmllint")
        if xmllint is None:
            self.skipTest("xmllint is not installed (Debian: libxml2-utils)")
        for label, r, _ in self.all_documents():
            with self.subTest(run=label):
                p = subprocess.run([xmllint, "--noout", "-"], input=r.stdout,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(p.returncode, 0, p.stderr)

    def test_documents_are_valid_against_the_schema(self):
        xmllint = shutil.which("xmllint")
        if xmllint is None:
            self.skipTest("xmllint is not installed (Debian: libxml2-utils)")
        schema = schema_path()
        if schema is None:
            self.skipTest("the JUnit schema junit-10.xsd is not at ../shared/data")
        for label, r, _ in self.all_documents():
            with self.subTest(run=label):
                p = subprocess.run([xmllint, "--noout", "--schema", schema, "-"],
                                   input=r.stdout, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
                self.assertEqual(p.returncode, 0, p.stderr)

    def test_documents_load_in_junitparser(self):
        python = junitparser_python()
        if python is None:
            self.skipTest("junitparser is not installed (Debian: python3-junitparser)")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "report.xml")
            for label, r, (tests, failures, skipped) in self.all_documents():
                with self.subTest(run=label):
                    self.check_with_junitparser(python, path, r, tests, failures, skipped)

    def check_with_junitparser(self, python, path, r, tests, failures, skipped):
        with open(path, "wb") as f:
            f.write(r.stdout)
        p = subprocess.run([python, "-c", _JUNITPARSER_SCRIPT, path],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 0, p.stderr)
        [suite] = json.loads(p.stdout)
        if failures is None:  # depends on timing: take the document's own
            failures = int(self.suite(r).get("failures"))
        self.assertEqual((suite["tests"], suite["failures"], suite["skipped"], suite["errors"]),
                         (tests, failures, skipped, 0))
        failing = [c for c in suite["cases"] if "Failure" in c["results"]]
        self.assertEqual(len(failing), failures)
        written = [c.get("name") for c in self.suite(r).findall("testcase")]
        self.assertEqual([c["name"] for c in suite["cases"]], written)
        for case in suite["cases"]:
            self.assertGreaterEqual(case["time"], 0)
            if case["system_out"] is not None:
                self.assertNotRegex(case["system_out"], _NOT_XML)

if __name__ == "__main__":
    harness.main()
