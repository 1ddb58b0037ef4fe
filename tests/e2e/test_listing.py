"""Listing the tests a run would select (--list)."""

import os
import shutil
import tempfile
import unittest

import harness
from harness import PREVIEW, run

PATCH_GRID = b"tests::patch_grid_uses_valid_convolution_extent"
WARNING = b"warning: `--logfile` is deprecated"


class Listing(unittest.TestCase):
    def check(self, name, args, stdout, env=None):
        result = run(name, "--list", *args, env=env)
        self.assertEqual((result.status, result.stdout, result.stderr), (0, stdout, b""), result)

    def test_pretty_lines_and_totals(self):
        cases = [
            ("vorn_models_tests", [], PATCH_GRID + b": test\n\n1 test, 0 benchmarks\n"),
            # Nothing listed: no empty line before the totals.
            ("vorn_models_tests", ["no_such_test"], b"0 tests, 0 benchmarks\n"),
            ("vorn_models_tests", ["--ignored"], b"0 tests, 0 benchmarks\n"),
            ("fixture_console_bench", [],
             b"b::a_longer_benchmark: benchmark\nb::plain: test\nb::short_one: benchmark\n"
             b"\n1 test, 2 benchmarks\n"),
            ("fixture_console_bench", ["short"], b"b::short_one: benchmark\n\n0 tests, 1 benchmark\n"),
            ("fixture_console_ignored", ["--ignored"],
             b"t::skipped: test\nt::skipped_silently: test\n\n2 tests, 0 benchmarks\n"),
            ("fixture_console_ignored", [],
             b"t::runs: test\nt::skipped: test\nt::skipped_silently: test\n\n3 tests, 0 benchmarks\n"),
        ]
        for name, args, stdout in cases:
            with self.subTest(name, args=args):
                self.check(name, args, stdout)

    def test_terse_lists_without_totals(self):
        self.check("vorn_models_tests", ["--format", "terse"], PATCH_GRID + b": test\n")
        self.check("fixture_console_bench", ["-q"],
                   b"b::a_longer_benchmark: benchmark\nb::plain: test\nb::short_one: benchmark\n")
        self.check("vorn_models_tests", ["-q", "no_such_test"], b"")

    def test_junit_lists_like_pretty(self):
        self.check("fixture_console_bench", ["--format", "junit", "-Z", "unstable-options"],
                   b"b::a_longer_benchmark: benchmark\nb::plain: test\nb::short_one: benchmark\n"
                   b"\n1 test, 2 benchmarks\n", env=PREVIEW)

    def test_many_filters(self):
        # Every name among thousands that match nothing: near misses (a
        # name's start, a name with a byte more or changed) are not the name.
        listed = [b"sel::alpha::one", b"sel::alpha::two", b"sel::beta::ignored",
                  b"sel::beta::ignored_failing", b"sel::beta::one", b"sel::gamma::expected"]
        lines = b"".join(n + b": test\n" for n in listed)
        misses = []
        for i in range(4000):
            name = listed[i % len(listed)].decode()
            misses += [name[:-1], name + "x", name[:-1] + chr(ord(name[-1]) + 1), "sel::%d" % i]
        names = [n.decode() for n in listed]
        self.check("fixture_run_selection", ["--exact"] + misses + names + names,
                   lines + b"\n6 tests, 0 benchmarks\n")
        self.check("fixture_run_selection", ["--exact"] + misses, b"0 tests, 0 benchmarks\n")
        self.check("fixture_run_selection", ["--exact", "--skip", "sel::beta::one"] + misses + names,
                   lines.replace(b"sel::beta::one: test\n", b"") + b"\n5 tests, 0 benchmarks\n")
        # Substring filters: a thousand that match nothing and one that does.
        self.check("fixture_run_selection", ["nothing_%d" % i for i in range(1000)] + ["gamma"],
                   b"sel::gamma::expected: test\n\n1 test, 0 benchmarks\n")

    def test_never_coloured(self):
        self.check("vorn_models_tests", ["--color", "always"],
                   PATCH_GRID + b": test\n\n1 test, 0 benchmarks\n")
        result = run("vorn_models_tests", "--list", "--color", "always", term="xterm-256color")
        self.assertEqual(result.stdout, PATCH_GRID + b": test\n\n1 test, 0 benchmarks\n")


class ListingLogFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-listing-")
        self.path = os.path.join(self.dir, "list.log")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_records_replace_old_contents(self):
        cases = [
            ("vorn_models_tests", [], b"test " + PATCH_GRID + b"\n"),
            ("vorn_models_tests", ["no_such_test"], b""),
            ("fixture_console_bench", ["-q"],
             b"benchmark b::a_longer_benchmark\ntest b::plain\nbenchmark b::short_one\n"),
        ]
        for name, args, expected in cases:
            with self.subTest(name, args=args):
                with open(self.path, "wb") as f:
                    f.write(b"left over\n" * 50)
                result = run(name, "--list", "--logfile", self.path, *args)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.stderr, WARNING)
                with open(self.path, "rb") as f:
                    self.assertEqual(f.read(), expected)

    def test_missing_directory_fails_before_any_output(self):
        path = os.path.join(self.dir, "missing", "list.log")
        result = run("vorn_models_tests", "--list", "--logfile", path)
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(
            WARNING + b"error: io error when listing tests: "), result)
        self.assertIn(b"ENOENT", result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1, result)

    def test_failed_log_write_ends_the_listing(self):
        result = run("fixture_console_bench", "--list", "--logfile", "/dev/full")
        self.assertEqual(result.status, 101, result)
        self.assertEqual(result.stdout, b"b::a_longer_benchmark: benchmark\n")
        self.assertEqual(result.stderr,
                         WARNING + b"error: io error when listing tests: No space left on device "
                         b"(os error 28, ENOSPC)\n")


if __name__ == "__main__":
    harness.main()
