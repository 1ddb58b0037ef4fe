"""Reports and build homes as the tools that consume them see them.

A JUnit document read by strict XML readers (xml.etree, xml.dom.minidom, and
xmllint when it is installed) gives back the text the tests wrote, as far as
XML can carry it; JSON lines parse one by one with json.loads. CTest, given
the tests that vorn_discover_tests registers, reports what really ran. The
installed headers compile in strict consumers, and where a build setting is
not supported the compiler says so in one line.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.dom.minidom
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

CONTENT = "fixture_tools_content"
MANY = "fixture_tools_many"
NAMES = "fixture_reliability_names"
BENCH = "fixture_console_bench"
JSON_ARGS = ("-Z", "unstable-options", "--format", "json")
JUNIT_ARGS = ("-Z", "unstable-options", "--format", "junit")

# What tools_content.cpp writes.
OUTPUT = 'dos line\r\nprogress 50%\r100%\ttab "q" back\\slash\n'
SKIP_REASON = 'tab\there, dos\r\nline, quote " and back\\slash'
HAND_MADE = ("tab\tname", "cr\rname")


def strict_xml(test, document):
    """The document's root as xml.etree reads it, after xml.dom.minidom and
    xmllint (when installed) have read it too."""
    xml.dom.minidom.parseString(document)
    xmllint = shutil.which("xmllint")
    if xmllint:
        p = subprocess.run([xmllint, "--noout", "-"], input=document, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        test.assertEqual(p.returncode, 0, p.stdout.decode("utf-8", "replace"))
    return ET.fromstring(document)


class ContentReadsBack(unittest.TestCase):
    """Line ends, tabs, quotes and backslashes come back from both formats
    as the test wrote them."""

    def test_junit_readers_get_the_text_back(self):
        r = harness.run(CONTENT, *JUNIT_ARGS, "--test-threads", "1", env=harness.PREVIEW)
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stdout.count(b"\n"), 1, r)
        # Carriage returns and tabs as references: raw, a reader would give a
        # carriage return back as a line feed in the output (and a carriage
        # return and line feed as one line feed), and either as a space in an
        # attribute.
        self.assertIn(b'<system-out><![CDATA[dos line]]>&#xD;&#xA;<![CDATA[progress 50%]]>&#xD;'
                      b'<![CDATA[100%\ttab "q" back\\slash]]>&#xA;&#xA;<![CDATA[thread ', r.stdout)
        self.assertIn(b'<skipped message="tab&#x9;here, dos&#xD;&#xA;line, quote &quot; and '
                      b'back\\slash"/>', r.stdout)
        self.assertIn(b'<testcase classname="tools_content" name="tab&#x9;name" time="0"/>',
                      r.stdout)
        self.assertIn(b'<testcase classname="tools_content" name="cr&#xD;name" time="0"/>',
                      r.stdout)

        suite = strict_xml(self, r.stdout).find("testsuite")
        cases = {c.get("name"): c for c in suite.findall("testcase")}
        self.assertEqual(set(cases), set(HAND_MADE) | {"prints_line_ends_and_fails",
                                                       "skips_with_a_reason"})
        self.assertTrue(all(c.get("classname") == "tools_content" for c in cases.values()))
        out = cases["prints_line_ends_and_fails"].find("system-out").text
        self.assertTrue(out.startswith(OUTPUT + "\nthread 'tools_content::prints_line_ends_and_"
                                                "fails' ("), repr(out))
        self.assertEqual(cases["skips_with_a_reason"].find("skipped").get("message"), SKIP_REASON)
        self.assertEqual((suite.get("tests"), suite.get("failures"), suite.get("skipped")),
                         ("4", "1", "1"))

    def test_json_lines_parse_alone_and_carry_the_text(self):
        r = harness.run(CONTENT, *JSON_ARGS, env=harness.PREVIEW)
        self.assertEqual(r.status, 101, r)
        self.assertTrue(r.stdout.endswith(b"\n"))
        events = [json.loads(line) for line in r.stdout.split(b"\n")[:-1]]
        results = {e["name"]: e for e in events if e["type"] == "test" and "event" in e
                   and e["event"] != "started"}
        self.assertTrue(results["tools_content::prints_line_ends_and_fails"]["stdout"]
                        .startswith(OUTPUT + "\nthread "))
        self.assertEqual(results["tools_content::skips_with_a_reason"]["message"], SKIP_REASON)
        self.assertEqual({n for n, e in results.items() if e["event"] == "ok"},
                         {"tools_content::" + n for n in HAND_MADE})


if __name__ == "__main__":
    harness.main()
