"""The class name of root-level tests in the JUnit report: the executable's
own name, or the one it declares, in the document on standard output and in
the XML_OUTPUT_FILE copy alike."""

import os
import tempfile
import unittest
import xml.etree.ElementTree as ET

import harness

DEFAULT = "fixture_suite_default"
DECLARED = "fixture_suite_declared"
TWICE = "fixture_suite_declared_twice"
JUNIT_ARGS = ("-Z", "unstable-options", "--format", "junit")


def class_names(document):
    """{test name: class name} of a JUnit document (bytes)."""
    suite = ET.fromstring(document).find("testsuite")
    return {c.get("name"): c.get("classname") for c in suite.findall("testcase")}


class SuiteName(unittest.TestCase):
    def reports(self, fixture, argv0=None):
        """The class names of the document printed with --format junit,
        checked to be those of the one written to XML_OUTPUT_FILE by a pretty
        run."""
        printed = harness.run(fixture, *JUNIT_ARGS, env=harness.PREVIEW, argv0=argv0)
        self.assertEqual(printed.status, 0, printed)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "report.xml")
            pretty = harness.run(fixture, env={"XML_OUTPUT_FILE": path}, argv0=argv0)
            self.assertEqual(pretty.status, 0, pretty)
            with open(path, "rb") as f:
                written = f.read()
        # The same names; the cases may come in another order (finishing order).
        self.assertEqual(class_names(printed.stdout), class_names(written))
        return class_names(printed.stdout)

    def test_root_level_tests_are_filed_under_the_executable_name(self):
        self.assertEqual(self.reports(DEFAULT),
                         {"at_the_root": "fixture_suite_default", "inside": "outer"})

    def test_the_name_is_the_program_file_name_as_one_lower_case_word(self):
        for argv0, name in (("/opt/ci/Shop-Tests", "shop_tests"), ("./cart.test", "cart_test"),
                            ("caf\u00e9 2", "caf__2")):
            with self.subTest(argv0=argv0):
                self.assertEqual(self.reports(DEFAULT, argv0=argv0)["at_the_root"],
                                 name)

    def test_a_declared_name_wins_whatever_the_program_is_called(self):
        for argv0 in (None, "/opt/ci/other_name"):
            with self.subTest(argv0=argv0):
                self.assertEqual(self.reports(DECLARED, argv0=argv0),
                                 {"at_the_root": "shop", "inside": "outer"})

    def test_two_different_declared_names_are_refused(self):
        for args in ((), ("--list",), JUNIT_ARGS):
            with self.subTest(args=args):
                r = harness.run(TWICE, *args, env=harness.PREVIEW)
                self.assertEqual(
                    (r.status, r.stdout, r.stderr),
                    (101, b"", b"error: the suite name is declared twice: `shop` and `store`\n"))


if __name__ == "__main__":
    harness.main()
