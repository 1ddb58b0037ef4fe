"""The runner under a real Bazel.

examples/bazel/ is copied under <build>/bazel-test and tested there with
`bazel test`, vorn taken from this checkout (--override_repository). What is
checked is what Bazel itself records in bazel-testlogs: the shard logs, each
shard's test.xml and shard status file, the verdict of a failing target, and
a --test_filter run; for the native suite (@vorn//:main) and for the same
cart tested by a GoogleTest-style suite (@vorn//:gtest_main). The targets of
bazel_fixtures/, copied in as the package //cases, show what Bazel records
for tests that crash, hang, pass on a second attempt or are all ignored, a
library of tests linked into two executables, and what the layering check
lets a test include.

Bazel is VORN_BAZEL when set, else `bazel-4` (Debian's bazel-bootstrap) or
`bazel` on the PATH. When none can be started the driver says why and exits
with status 77, which CTest shows as skipped. Machines without network use
the stand-ins in bazel_offline_standins/ for the repositories Bazel would
download. The C and C++ compiler Bazel configures is VORN_BAZEL_CC (CTest
passes the build's compiler), else g++.

One Bazel server serves every run (its output root is under the build
directory) and is shut down at the end. The build directory may lie inside
vorn's checkout, and the output root and workspace with it; older Bazels
(2.1) stop at the loop of links that makes when the checkout is the vorn
repository. So the repository is a view of the checkout, links to the files
that make the package, and the workspace gets no bazel-* links.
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

import harness

BUILD_DIR = os.path.dirname(os.path.abspath(harness.BIN_DIR))
WORK = os.path.join(BUILD_DIR, "bazel-test")
WORKSPACE = os.path.join(WORK, "ws")
EXAMPLE = os.path.join(harness.SOURCE_DIR, "examples", "bazel")
STANDINS = os.path.join(harness.SOURCE_DIR, "tests", "e2e", "bazel_offline_standins")
CASES = os.path.join(harness.SOURCE_DIR, "tests", "e2e", "bazel_fixtures")
COMPILER = os.environ.get("VORN_BAZEL_CC") or "g++"

# The example's tests, and what the failing target adds to them.
SHOP_TESTS = {
    "cart_survives_a_copy",
    "shop::tests::discount_rounds_down_to_the_cent",
    "shop::tests::each_item_is_one_line",
    "shop::tests::empty_cart_costs_nothing",
    "shop::tests::full_discount_is_free",
    "shop::tests::negative_price_is_refused",
    "shop::tests::no_discount_is_the_subtotal",
    "shop::tests::subtotal_counts_quantities",
    "shop::tests::zero_quantity_is_refused",
}
FAILING_TEST = "shop::tests::discount_is_taken_twice"
# The GoogleTest-style suite, by the vorn names its tests run under.
GTEST_TESTS = {
    "CartTest::EmptyCostsNothing",
    "CartTest::RefusesANegativePrice",
    "FilledCart::CountsQuantities",
    "FilledCart::DiscountRoundsDown",
    "FilledCart::HasOneLinePerItem",
    "Percent::Discount::NeverRaisesThePrice::0",
    "Percent::Discount::NeverRaisesThePrice::1",
    "Percent::Discount::NeverRaisesThePrice::2",
    "Percent::Discount::NeverRaisesThePrice::3",
    "Quantities::0::AddUp",
    "Quantities::1::AddUp",
    "Quantities::2::AddUp",
}
GTEST_FAILING_TEST = "FilledCart::DiscountIsTakenTwice"
# Each target that passes, with its tests.
SUITES = {"shop_test": SHOP_TESTS, "shop_gtest_test": GTEST_TESTS}
SHARDS = 4

_ENV = {k: v for k, v in os.environ.items() if k not in harness._OWN_VARIABLES}
_RESULT_LINE = re.compile(r"^test (.+?)(?: - should panic)? \.\.\. (ok|FAILED|ignored)$", re.M)
_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'


def find_bazel():
    """(startup command, None), or (None, why there is none)."""
    path = os.environ.get("VORN_BAZEL") or shutil.which("bazel-4") or shutil.which("bazel")
    if not path:
        return None, "no Bazel: VORN_BAZEL is not set and neither bazel-4 nor bazel is on the PATH"
    command = [path, "--output_user_root=" + os.path.join(WORK, "root"), "--nosystem_rc",
               "--nohome_rc", "--max_idle_secs=300"]
    # Debian's client carries no install base of its own: it is beside it.
    install_base = os.path.join(os.path.dirname(os.path.realpath(path)), "..", "share", "bazel")
    if os.path.isfile(os.path.join(install_base, "A-server.jar")):
        command += ["--install_base=" + os.path.realpath(install_base), "--trust_install_base"]
    try:
        p = subprocess.run(command + ["info", "release"], cwd=WORKSPACE, env=_ENV,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=300)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, "Bazel %s cannot be started: %s" % (path, e)
    if p.returncode != 0:
        return None, "Bazel %s cannot be started (status %d): %s" % (
            path, p.returncode, p.stdout.decode("utf-8", "replace")[-2000:])
    # Debian's build carries no version ("development version"); its
    # package does.
    release = p.stdout.decode("utf-8", "replace").strip().splitlines()
    version = release[-1] if release else "?"
    if version == "development version" and shutil.which("dpkg-query"):
        q = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        package = q.stdout.decode().split(":")[0] if q.returncode == 0 else ""
        if package:
            q = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            version = "Debian %s %s" % (package, q.stdout.decode())
    print("Bazel: %s (%s)" % (path, version), file=sys.stderr)
    global TESTLOGS
    p = subprocess.run(command + ["info", "bazel-testlogs"], cwd=WORKSPACE, env=_ENV,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, timeout=300)
    TESTLOGS = p.stdout.decode("utf-8", "replace").strip()
    if p.returncode != 0 or not TESTLOGS:
        return None, "Bazel %s cannot tell where it keeps the test logs" % path
    return command, None


BAZEL = None
TESTLOGS = None


def bazel(*args, status=0):
    """Runs a Bazel command in the workspace; its output (stdout and stderr)."""
    p = subprocess.run(BAZEL + list(args), cwd=WORKSPACE, env=_ENV, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=900)
    out = p.stdout.decode("utf-8", "replace")
    if p.returncode != status:
        raise AssertionError("bazel %s: status %d, not %d\n%s" % (
            " ".join(args), p.returncode, status, out[-8000:]))
    return out


def make_repository_view():
    view = os.path.join(WORK, "vorn")
    shutil.rmtree(view, ignore_errors=True)
    os.makedirs(view)
    for name in ("BUILD.bazel", "MODULE.bazel", "WORKSPACE", "src"):
        os.symlink(os.path.join(harness.SOURCE_DIR, name), os.path.join(view, name))
    return view


def make_workspace():
    shutil.rmtree(WORKSPACE, ignore_errors=True)
    shutil.copytree(EXAMPLE, WORKSPACE, symlinks=True,
                    ignore=shutil.ignore_patterns("bazel-*"))
    shutil.copytree(CASES, os.path.join(WORKSPACE, "cases"))
    with open(os.path.join(EXAMPLE, ".bazelrc")) as f:
        rc = f.read()
    rc += "\n# Written by test_bazel.py.\n"
    rc += "build --override_repository=vorn=%s\n" % make_repository_view()
    for name in ("remote_coverage_tools", "rules_cc", "rules_java"):
        rc += "build --override_repository=%s=%s\n" % (name, os.path.join(STANDINS, name))
    rc += "build --repo_env=CC=%s\n" % COMPILER
    # Clang checks that each file includes only headers of the targets its
    # own target depends on; GCC's toolchain has no such feature and Bazel
    # passes over it.
    rc += "build --features=layering_check\n"
    rc += "build --color=no --curses=no --noshow_progress --symlink_prefix=/\n"
    with open(os.path.join(WORKSPACE, ".bazelrc"), "w") as f:
        f.write(rc)


def shard_dir(target, k):
    return os.path.join(TESTLOGS, target, "shard_%d_of_%d" % (k, SHARDS))


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def shard_results(target, k):
    """{test name: "ok" | "FAILED" | "ignored"} from a shard's test.log."""
    log = read(os.path.join(shard_dir(target, k), "test.log"))
    results = {}
    for name, verdict in _RESULT_LINE.findall(log):
        if name in results:
            raise AssertionError("%s reported twice in shard %d of %s" % (name, k, target))
        results[name] = verdict
    return results


def setUpModule():
    global BAZEL
    if BAZEL is None:
        os.makedirs(WORK, exist_ok=True)
        make_workspace()
        BAZEL, why = find_bazel()
        if why:
            raise unittest.SkipTest(why)


def tearDownModule():
    if BAZEL:
        subprocess.run(BAZEL + ["shutdown"], cwd=WORKSPACE, env=_ENV, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


class ShardedRun(unittest.TestCase):
    """One `bazel test` of the passing and the failing target (and the model
    library's own test executable), run afresh."""

    @classmethod
    def setUpClass(cls):
        # Status 3: the build went through and some test failed.
        cls.out = bazel("test", "--nocache_test_results", "--keep_going", "//:shop_test",
                        "//:shop_failing_test", "//:shop_gtest_test",
                        "//:shop_gtest_failing_test", "@vorn//:vorn_models_tests", status=3)

    def test_shards_hold_disjoint_parts_of_the_whole(self):
        for target, tests in SUITES.items():
            with self.subTest(target=target):
                self.check_shards(target, tests)

    def check_shards(self, target, tests):
        seen = {}
        for k in range(1, SHARDS + 1):
            results = shard_results(target, k)
            self.assertTrue(results, "shard %d ran no test" % k)
            self.assertEqual(set(results.values()), {"ok"})
            for name in results:
                if name in seen:
                    self.fail("%s ran on shards %d and %d" % (name, seen[name], k))
                seen[name] = k
            log = read(os.path.join(shard_dir(target, k), "test.log"))
            self.assertIn("test result: ok. %d passed; 0 failed; 0 ignored; 0 measured; "
                          "%d filtered out;" % (len(results), len(tests) - len(results)), log)
        self.assertEqual(set(seen), tests)

    def test_each_shard_report_is_the_runners_junit_document(self):
        for target in SUITES:
            with self.subTest(target=target):
                self.check_junit(target)

    def check_junit(self, target):
        for k in range(1, SHARDS + 1):
            raw = read(os.path.join(shard_dir(target, k), "test.xml"), "rb")
            # One line with the runner's declaration; Bazel's own has neither.
            self.assertTrue(raw.startswith(_DECLARATION.encode() + b"<testsuites><testsuite "
                                           b'name="test" package="test" id="0"'), raw[:200])
            self.assertEqual(raw.count(b"\n"), 1)
            self.assertTrue(raw.endswith(b"</testsuites>\n"))
            suite = ET.fromstring(raw).find("testsuite")
            expected = shard_results(target, k)
            self.assertEqual(suite.get("tests"), str(len(expected)))
            self.assertEqual(suite.get("failures"), "0")
            # A root-level test is filed under the executable's name.
            names = {c.get("name") if c.get("classname") == target
                     else c.get("classname") + "::" + c.get("name")
                     for c in suite.findall("testcase")}
            self.assertEqual(names, set(expected))

    def test_each_shard_touches_the_status_file(self):
        # Bazel's test wrapper creates only the directory; the file is ours.
        for target in SUITES:
            for k in range(1, SHARDS + 1):
                self.assertTrue(os.path.isfile(os.path.join(shard_dir(target, k), "test.shard")),
                                "%s, shard %d" % (target, k))

    def test_a_failing_test_fails_the_target_and_its_shard_shows_the_report(self):
        self.assertRegex(self.out, r"//:shop_test +PASSED")
        self.assertRegex(self.out, r"//:shop_failing_test +FAILED in 1 out of 4")
        failing = [k for k in range(1, SHARDS + 1)
                   if shard_results("shop_failing_test", k).get(FAILING_TEST) == "FAILED"]
        self.assertEqual(len(failing), 1)
        shard = shard_dir("shop_failing_test", failing[0])
        log = read(os.path.join(shard, "test.log"))
        self.assertIn("---- %s stdout ----\n\nthread '%s' (" % (FAILING_TEST, FAILING_TEST), log)
        self.assertRegex(log, r"panicked at shop_test\.cpp:\d+:\d+:\nassertion `left == right` "
                              r"failed\n  left: 2429\n right: 2159\n")
        self.assertIn("failures:\n    %s\n\ntest result: FAILED." % FAILING_TEST, log)
        suite = ET.fromstring(read(os.path.join(shard, "test.xml"), "rb")).find("testsuite")
        self.assertEqual(suite.get("failures"), "1")
        case = suite.find("testcase[@name='discount_is_taken_twice']")
        self.assertIsNotNone(case.find("failure"))
        self.assertIn("assertion `left == right` failed", case.find("system-out").text)
        # Every other test of the target ran and passed, on some shard.
        others = {}
        for k in range(1, SHARDS + 1):
            others.update(shard_results("shop_failing_test", k))
        self.assertEqual(others, dict({n: "ok" for n in SHOP_TESTS}, **{FAILING_TEST: "FAILED"}))

    def test_a_failing_googletest_style_test_fails_its_target(self):
        self.assertRegex(self.out, r"//:shop_gtest_test +PASSED")
        self.assertRegex(self.out, r"//:shop_gtest_failing_test +FAILED in 1 out of 4")
        failing = [k for k in range(1, SHARDS + 1)
                   if shard_results("shop_gtest_failing_test", k).get(GTEST_FAILING_TEST)
                   == "FAILED"]
        self.assertEqual(len(failing), 1)
        shard = shard_dir("shop_gtest_failing_test", failing[0])
        log = read(os.path.join(shard, "test.log"))
        # GoogleTest's own wording of the failed expectation.
        self.assertRegex(log, r"panicked at shop_gtest_test\.cpp:\d+:1:\nExpected equality of "
                              r"these values:\n  cart_\.total_cents\(10\)\n    Which is: 2429\n"
                              r"  2699 - 2 \* 270\n    Which is: 2159\n")
        suite = ET.fromstring(read(os.path.join(shard, "test.xml"), "rb")).find("testsuite")
        self.assertEqual(suite.get("failures"), "1")
        case = suite.find("testcase[@classname='FilledCart'][@name='DiscountIsTakenTwice']")
        self.assertIsNotNone(case.find("failure"))
        others = {}
        for k in range(1, SHARDS + 1):
            others.update(shard_results("shop_gtest_failing_test", k))
        self.assertEqual(others, dict({n: "ok" for n in GTEST_TESTS},
                                      **{GTEST_FAILING_TEST: "FAILED"}))

    def test_the_model_librarys_target_passes(self):
        self.assertRegex(self.out, r"@vorn//:vorn_models_tests +PASSED")
        logs = os.path.join(TESTLOGS, "external", "vorn", "vorn_models_tests")
        self.assertIn("test tests::patch_grid_uses_valid_convolution_extent ... ok\n",
                      read(os.path.join(logs, "test.log")))
        raw = read(os.path.join(logs, "test.xml"), "rb")
        self.assertIn(b'<testcase classname="tests" name="patch_grid_uses_valid_convolution_'
                      b'extent" time="0"/>', raw)


class FilteredRun(unittest.TestCase):
    """--test_filter reaches the executable (as TESTBRIDGE_TEST_ONLY) on every
    shard; the shards still split what it selects."""

    def test_filter_narrows_every_shard(self):
        bazel("test", "--nocache_test_results", "--test_filter=discount", "//:shop_test")
        wanted = {n for n in SHOP_TESTS if "discount" in n}
        self.assertEqual(len(wanted), 3)
        self.check_filtered("shop_test", SHOP_TESTS, wanted)

    def test_a_googletest_style_suite_takes_a_googletest_filter(self):
        # As GoogleTest reads TESTBRIDGE_TEST_ONLY: patterns of GoogleTest
        # names, ':' between them, '-' before the ones left out.
        bazel("test", "--nocache_test_results",
              "--test_filter=FilledCart.*:Percent/Discount.*/2-*Down", "//:shop_gtest_test")
        self.check_filtered("shop_gtest_test", GTEST_TESTS, {
            "FilledCart::CountsQuantities", "FilledCart::HasOneLinePerItem",
            "Percent::Discount::NeverRaisesThePrice::2"})

    def test_a_filter_that_selects_nothing_passes_with_no_test_run(self):
        out = bazel("test", "--nocache_test_results", "--test_filter=no_such_test",
                    "//:shop_test")
        self.assertRegex(out, r"//:shop_test +PASSED")
        self.check_filtered("shop_test", SHOP_TESTS, set())
        for k in range(1, SHARDS + 1):
            suite = ET.fromstring(read(os.path.join(shard_dir("shop_test", k), "test.xml"),
                                       "rb")).find("testsuite")
            self.assertEqual((suite.get("tests"), suite.findall("testcase")), ("0", []))

    def check_filtered(self, target, tests, wanted):
        seen = []
        for k in range(1, SHARDS + 1):
            results = shard_results(target, k)
            log = read(os.path.join(shard_dir(target, k), "test.log"))
            self.assertIn("running %d test%s\n" % (len(results), "" if len(results) == 1 else "s"),
                          log)
            self.assertIn("%d filtered out;" % (len(tests) - len(results)), log)
            seen += results
        self.assertEqual(sorted(seen), sorted(wanted))


class RunnerOptions(unittest.TestCase):
    """The runner's own options and variables through --test_arg and
    --test_env, unsharded."""

    def test_json_lines_on_the_log_and_the_junit_document_still_in_test_xml(self):
        bazel("test", "--nocache_test_results", "--test_sharding_strategy=disabled",
              "--test_arg=-Zunstable-options", "--test_arg=--format=json",
              "--test_env=VORN_PREVIEW=1", "//:shop_test")
        logs = os.path.join(TESTLOGS, "shop_test")
        log = read(os.path.join(logs, "test.log"))
        events = [json.loads(line) for line in log.splitlines() if line.startswith("{")]
        self.assertEqual({e["name"] for e in events if e["type"] == "test" and e["event"] == "ok"},
                         SHOP_TESTS)
        self.assertEqual((events[-1]["type"], events[-1]["event"]), ("suite", "ok"))
        suite = ET.fromstring(read(os.path.join(logs, "test.xml"), "rb")).find("testsuite")
        self.assertEqual((suite.get("tests"), suite.get("failures")), (str(len(SHOP_TESTS)), "0"))

    def test_a_bad_variable_fails_the_target_saying_so(self):
        out = bazel("test", "--nocache_test_results", "--test_sharding_strategy=disabled",
                    "--test_env=VORN_TEST_THREADS=many", "//:shop_test", status=3)
        self.assertRegex(out, r"//:shop_test +FAILED in ")
        log = read(os.path.join(TESTLOGS, "shop_test", "test.log"))
        self.assertIn("VORN_TEST_THREADS is `many`, should be a positive integer.\n", log)


class FailFast(unittest.TestCase):
    """--test_runner_fail_fast reaches a GoogleTest-style suite as it reaches
    GoogleTest."""

    def test_a_googletest_style_suite_stops_at_its_first_failure(self):
        if "--[no]test_runner_fail_fast" not in bazel("help", "test"):
            self.skipTest("this Bazel has no --test_runner_fail_fast")
        bazel("test", "--nocache_test_results", "--test_runner_fail_fast",
              "--test_sharding_strategy=disabled", "--test_arg=--test-threads=1",
              "//:shop_gtest_failing_test", status=3)
        log = read(os.path.join(TESTLOGS, "shop_gtest_failing_test",
                                "test.log"))
        # One at a time in name order, the failing test the fourth.
        self.assertEqual(dict(_RESULT_LINE.findall(log)), {
            "CartTest::EmptyCostsNothing": "ok", "CartTest::RefusesANegativePrice": "ok",
            "FilledCart::CountsQuantities": "ok", GTEST_FAILING_TEST: "FAILED"})


def compiler_is_clang():
    try:
        p = subprocess.run([COMPILER, "--version"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    except OSError:
        return False
    return b"clang" in p.stdout


def case_dir(target):
    return os.path.join(TESTLOGS, "cases", target)


class Outcomes(unittest.TestCase):
    """What Bazel records for the targets of //cases, each run once: its
    verdict, the log, the report and the premature-exit file."""

    @classmethod
    def setUpClass(cls):
        cls.out = bazel("test", "--nocache_test_results", "--keep_going",
                        "//cases:ignored_only_test", "//cases:abort_test", "//cases:segv_test",
                        "//cases:first_user_test", "//cases:second_user_test", status=3)

    def test_verdicts(self):
        for target, verdict in (("ignored_only_test", "PASSED"), ("abort_test", "FAILED"),
                                ("segv_test", "FAILED"), ("first_user_test", "PASSED"),
                                ("second_user_test", "PASSED")):
            with self.subTest(target=target):
                self.assertRegex(self.out, r"//cases:%s +%s in " % (target, verdict))

    def test_a_target_of_ignored_tests_reports_them_skipped(self):
        log = read(os.path.join(case_dir("ignored_only_test"), "test.log"))
        self.assertIn("test result: ok. 0 passed; 0 failed; 2 ignored;", log)
        raw = read(os.path.join(case_dir("ignored_only_test"), "test.xml"), "rb")
        self.assertTrue(raw.startswith(_DECLARATION.encode()), raw[:200])
        suite = ET.fromstring(raw).find("testsuite")
        self.assertEqual((suite.get("tests"), suite.get("failures"), suite.get("skipped")),
                         ("2", "0", "2"))
        self.assertFalse(os.path.exists(os.path.join(case_dir("ignored_only_test"),
                                                     "test.exited_prematurely")))

    def test_a_crash_names_the_test_and_leaves_the_report_to_bazel(self):
        for target, signal, status in (("abort_test", "SIGABRT", 134),
                                       ("segv_test", "SIGSEGV", 139)):
            with self.subTest(target=target):
                self.check_ended_early(target, status)
                log = read(os.path.join(case_dir(target), "test.log"))
                self.assertRegex(log, r"\nthread 'cases::tests::crashes' \(\d+\) received "
                                      r"signal %s " % signal)
                # The other test may still be running beside it, listed
                # before or after it.
                running = re.search(r"tests running when the signal arrived:\n((?:    \S+\n)+)",
                                    log)
                self.assertIsNotNone(running, log)
                self.assertIn("    cases::tests::crashes\n", running.group(1))

    def check_ended_early(self, target, status):
        # No report of the runner's: it has none before the run ends, so
        # Bazel writes its own with the exit status.
        raw = read(os.path.join(case_dir(target), "test.xml"), "rb")
        self.assertFalse(raw.startswith(_DECLARATION.encode() + b"<testsuites>"), raw[:200])
        case = ET.fromstring(raw).find("testsuite/testcase")
        self.assertEqual(case.get("name"), "cases/" + target)
        self.assertEqual(case.find("error").get("message"), "exited with error code %d" % status)
        self.assertTrue(os.path.isfile(os.path.join(case_dir(target), "test.exited_prematurely")))

    def test_a_library_of_tests_kept_whole_runs_in_each_executable(self):
        for target, own in (("first_user_test", "cases::first::own_test"),
                            ("second_user_test", "cases::second::own_test")):
            with self.subTest(target=target):
                log = read(os.path.join(case_dir(target), "test.log"))
                self.assertEqual(sorted(_RESULT_LINE.findall(log)),
                                 sorted([("cases::shared::kept_in_a_library", "ok"), (own, "ok")]))

    def test_a_timeout_names_the_running_test(self):
        # Bazel sends SIGTERM at the limit, which leaves the executable time
        # enough to reach the test that never ends on a loaded machine.
        out = bazel("test", "--nocache_test_results", "--test_timeout=15", "//cases:hang_test",
                    status=3)
        self.assertRegex(out, r"//cases:hang_test +TIMEOUT in ")
        log = read(os.path.join(case_dir("hang_test"), "test.log"))
        self.assertIn("test cases::tests::passes ... ok\n", log)
        self.assertIn("\nthe process received signal SIGTERM (termination request)\n"
                      "tests running when the signal arrived:\n    cases::tests::never_ends", log)
        self.check_ended_early("hang_test", 142)

    def test_a_second_attempt_that_passes_makes_the_target_flaky(self):
        with tempfile.TemporaryDirectory() as d:
            out = bazel("test", "--nocache_test_results", "--flaky_test_attempts=2",
                        "--test_env=CASES_FLAKY_MARKER=" + os.path.join(d, "marker"),
                        "//cases:flaky_test")
        self.assertRegex(out, r"//cases:flaky_test +FLAKY, failed in 1 out of 2 in ")
        # Each attempt's report is the runner's own, the failed one kept apart.
        for path, failures in (("test_attempts/attempt_1.xml", "1"), ("test.xml", "0")):
            with self.subTest(report=path):
                raw = read(os.path.join(case_dir("flaky_test"), path), "rb")
                self.assertTrue(raw.startswith(_DECLARATION.encode() + b"<testsuites>"), raw[:200])
                suite = ET.fromstring(raw).find("testsuite")
                self.assertEqual((suite.get("tests"), suite.get("failures")), ("1", failures))

    def test_the_layering_check_keeps_the_runners_inside_out_of_reach(self):
        if not compiler_is_clang():
            self.skipTest("the layering check needs Clang; Bazel compiles with %s" % COMPILER)
        out = bazel("build", "//cases:internal_header_test", status=1)
        self.assertRegex(out, r"internal_header_test\.cpp:2:10: error: module "
                              r"//cases:internal_header_test does not depend on a module "
                              r"exporting 'vorn/runner/console\.hpp'")
        # The authoring header on the line before it is the test's to include.
        self.assertNotIn("vorn/test.hpp", out)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    make_workspace()
    BAZEL, why = find_bazel()
    if why:
        print("skipped: " + why)
        sys.exit(77)
    harness.main()
