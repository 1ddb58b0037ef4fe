"""The README's example is real code: the fixture built from it is the same
text, and its tests pass as the README says."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class ReadmeExample(unittest.TestCase):
    def test_the_example_is_the_fixture_and_passes(self):
        with open(os.path.join(harness.SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        block = re.search(r"```c\+\+\n(// geometry_tests\.cpp\n.*?)```", readme, re.S)
        self.assertIsNotNone(block, "the README lost its example")
        fixture = os.path.join(harness.SOURCE_DIR, "tests", "fixtures", "readme_example.cpp")
        with open(fixture, encoding="utf-8") as f:
            self.assertEqual(f.read(), block.group(1))

        r = harness.run("fixture_readme_example", "--test-threads", "1")
        self.assertEqual(r.status, 0, r)
        self.assertIn(b"test result: ok. 12 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out;",
                      r.stdout)
        r = harness.run("fixture_readme_example", "--bench", "area_many")
        self.assertEqual(r.status, 0, r)
        self.assertRegex(r.out, r"test geometry::tests::area_many \.\.\. bench: +[0-9,.]+ ns/iter "
                                r"\(\+/- [0-9,.]+\) = [0-9]+ MB/s\n")


if __name__ == "__main__":
    unittest.main()
