#!/usr/bin/env python3
"""Feature probe: what vorn, GoogleTest, Catch2 and doctest let a test author
do, found by compiling and running a tiny test file per framework and
feature (cases/<case>/<framework>.cpp) and checking what it observably does.

    python3 bench/features/probe.py                  # build, run, print the table
    python3 bench/features/probe.py --out DIR        # build directory (default bench/features/out)
    python3 bench/features/probe.py --markdown FILE  # also write the table to FILE
    python3 bench/features/probe.py --show CASE      # print every output of one case
    python3 bench/features/probe.py --install-deps   # apt-get the three peers first
    python3 bench/features/probe.py --update-readme  # the table into README.md

A framework without a file for a case is marked not available; its installed
headers are searched for the feature's names to back that up (ABSENT below). Every compile and run command is printed after the
table, so each verdict can be reproduced by hand.
"""

import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(HERE, "cases")
FRAMEWORKS = ["vorn", "gtest", "catch2", "doctest"]
TITLES = {"vorn": "vorn", "gtest": "GoogleTest", "catch2": "Catch2", "doctest": "doctest"}
CXX = os.environ.get("CXX", "g++")
STD = ["-std=c++20", "-O1", "-g0"]
YES, PART, NO = "✔", "◐", "✘"
PEER_PACKAGES = ["libgtest-dev", "catch2", "doctest-dev"]


def rel(path):
    return os.path.relpath(path, ROOT)


def show_cmd(argv, env=None):
    """The command as typed in the repository's root."""
    def shown(a):
        return "." if a == ROOT else a.replace(ROOT + "/", "")
    prefix = "".join(f"{k}={shlex.quote(shown(v))} " for k, v in (env or {}).items())
    return prefix + " ".join(shlex.quote(shown(a)) for a in argv)


def run(argv, env=None, timeout=120, cwd=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    try:
        p = subprocess.run(argv, capture_output=True, text=True, errors="replace",
                           env=full_env, timeout=timeout, cwd=cwd)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        return "timeout", e.stdout or "", e.stderr or ""


class Toolchain:
    """How each framework's test file is compiled, linked and run."""

    def __init__(self, out):
        self.out = out
        self.setup_cmds = []
        self.versions = {}

    def prepare(self):
        missing = [pkg for pkg in PEER_PACKAGES if dpkg_version(pkg) == "not installed"]
        if missing:
            sys.exit("error: not installed: " + " ".join(missing) + " (--install-deps installs them)")
        os.makedirs(self.out, exist_ok=True)
        # vorn as a user gets it: the installed package, through pkg-config.
        build = os.path.join(self.out, "vorn-build")
        prefix = os.path.join(self.out, "vorn-prefix")
        # A fresh prefix, so nothing of an older install is seen.
        shutil.rmtree(prefix, ignore_errors=True)
        for argv in (["cmake", "-S", ROOT, "-B", build, "-DVORN_BUILD_TESTING=OFF",
                      "-DVORN_BUILD_MODELS=OFF", "-DVORN_INSTALL=ON"],
                     ["cmake", "--build", build, "-j", str(os.cpu_count() or 2)],
                     ["cmake", "--install", build, "--prefix", prefix]):
            self.setup_cmds.append(show_cmd(argv))
            status, out, err = run(argv, timeout=900)
            if status != 0:
                sys.exit(f"error: `{show_cmd(argv)}` failed:\n{out}{err}")
        pc_env = {"PKG_CONFIG_PATH": os.path.join(prefix, "lib", "pkgconfig")}
        status, out, err = run(["pkg-config", "--cflags", "--libs", "vorn"], env=pc_env)
        if status != 0:
            sys.exit(f"error: pkg-config finds no vorn in {prefix}: {err}")
        self.vorn_flags = out.split()
        self.setup_cmds.append(show_cmd(["pkg-config", "--cflags", "--libs", "vorn"], pc_env)
                               + "   # gives: " + " ".join(self.vorn_flags).replace(ROOT + "/", ""))
        # Catch2 and doctest: their entry points once, apart from the cases.
        self.main_objs = {}
        for fw, src in (("catch2", "catch2_main.cpp"), ("doctest", "doctest_main.cpp")):
            obj = os.path.join(self.out, fw + "_main.o")
            argv = [CXX] + STD + ["-c", os.path.join(CASES, "common", src), "-o", obj]
            self.setup_cmds.append(show_cmd(argv))
            if not os.path.exists(obj):
                status, out, err = run(argv, timeout=600)
                if status != 0:
                    sys.exit(f"error: {fw} does not compile (apt-get install -y catch2 doctest-dev):\n{err}")
            self.main_objs[fw] = obj
        self.versions = {
            "vorn": git_commit(),
            "gtest": dpkg_version("libgtest-dev"),
            "catch2": dpkg_version("catch2"),
            "doctest": dpkg_version("doctest-dev"),
        }

    def compile_cmd(self, fw, src, exe):
        if fw == "vorn":
            return [CXX] + STD + [src, "-o", exe] + self.vorn_flags
        if fw == "gtest":
            return [CXX] + STD + [src, "-o", exe, "-lgmock", "-lgtest_main", "-lgtest", "-pthread"]
        return [CXX] + STD + [src, self.main_objs[fw], "-o", exe, "-pthread"]

    @staticmethod
    def console_cmd(fw, exe):
        return [exe], {}

    @staticmethod
    def junit_cmd(fw, exe, xml):
        """The command and the file (None: standard output) holding the JUnit report."""
        if fw == "vorn":
            return [exe, "-Z", "unstable-options", "--format", "junit"], {"VORN_PREVIEW": "1"}, None
        if fw == "gtest":
            return [exe, "--gtest_output=xml:" + xml], {}, xml
        if fw == "catch2":
            return [exe, "-r", "junit"], {}, None
        return [exe, "-r=junit"], {}, None

    @staticmethod
    def list_cmd(fw, exe):
        return [exe, {"vorn": "--list", "gtest": "--gtest_list_tests", "catch2": "--list-tests",
                      "doctest": "--list-test-cases"}[fw]]


SOURCES = ["src", "cmake", "CMakeLists.txt"]


def git_commit():
    """The last commit that changed the runner's sources (so a commit that only
    touches bench/ keeps the figure), marked when the sources differ from it."""
    status, out, _ = run(["git", "-C", ROOT, "log", "-1", "--format=%h", "--"] + SOURCES)
    if status != 0:
        return "unknown"
    _, changed, _ = run(["git", "-C", ROOT, "status", "--porcelain", "--"] + SOURCES)
    return "at " + out.strip() + (" with local changes" if changed.strip() else "")


def dpkg_version(pkg):
    status, out, _ = run(["dpkg-query", "-W", "-f", "${Version}", pkg])
    return out.strip() if status == 0 and out.strip() else "not installed"


class TestCaseResult:
    def __init__(self, name, status, text):
        self.name, self.status, self.text = name, status, text

    def __repr__(self):
        return f"{self.status} {self.name}"


class CaseRun:
    """One framework's file for one case: compiled, run for the console, run
    for JUnit, listed. Everything the checks look at is kept here."""

    def __init__(self, case, fw, variant, src):
        self.case, self.fw, self.variant, self.src = case, fw, variant, src
        self.compiled = False
        self.commands = []
        self.compile_err = ""
        self.console = ""
        self.status = None
        self.log = []
        self.tests = []
        self.junit_raw = ""
        self.listing = ""
        self.selected = {}

    def execute(self, tc):
        self.tc = tc
        work = os.path.join(tc.out, "cases", self.case)
        os.makedirs(work, exist_ok=True)
        exe = os.path.join(work, self.variant)
        argv = tc.compile_cmd(self.fw, rel(self.src), exe)
        self.commands.append(show_cmd(argv))
        status, out, err = run(argv, timeout=600, cwd=ROOT)
        if status != 0:
            self.compile_err = err
            return self
        self.compiled = True
        log = exe + ".log"
        if os.path.exists(log):
            os.remove(log)
        argv, env = tc.console_cmd(self.fw, exe)
        env = dict(env, PROBE_LOG=log)
        self.commands.append(show_cmd(argv, env))
        self.status, out, err = run(argv, env=env)
        self.console = out + err
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                self.log = f.read().splitlines()
        xml = exe + ".xml"
        if os.path.exists(xml):
            os.remove(xml)
        argv, env, xml_file = tc.junit_cmd(self.fw, exe, xml)
        self.commands.append(show_cmd(argv, env))
        _, out, err = run(argv, env=env)
        if xml_file is not None and os.path.exists(xml_file):
            with open(xml_file, encoding="utf-8", errors="replace") as f:
                out = f.read()
        self.junit_raw = out
        self.tests = parse_junit(out)
        argv = tc.list_cmd(self.fw, exe)
        self.commands.append(show_cmd(argv))
        _, out, err = run(argv)
        self.listing = out + err
        return self

    # What the checks ask.
    def find(self, token):
        """The reported tests whose name contains `token` as a word."""
        pattern = re.compile(r"(?<![A-Za-z0-9_])" + re.escape(token) + r"(?![A-Za-z0-9_])")
        return [t for t in self.tests if pattern.search(t.name)]

    def run_selected(self, args):
        """Runs the executable with `args` (a selection); its status, output and log."""
        if args in self.selected:
            return self.selected[args]
        exe = os.path.join(self.tc.out, "cases", self.case, self.variant)
        log = f"{exe}.select{len(self.selected)}.log"
        if os.path.exists(log):
            os.remove(log)
        env = {"PROBE_LOG": log}
        self.commands.append(show_cmd([exe] + list(args), env))
        status, out, err = run([exe] + list(args), env=env)
        lines = []
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        self.selected[args] = (status, out + err, lines)
        return self.selected[args]

    def one(self, token):
        found = self.find(token)
        return found[0] if len(found) == 1 else None

    def report_of(self, token):
        """What a user sees about one test: its JUnit failure text and output."""
        t = self.one(token)
        return t.text if t else ""


def parse_junit(text):
    start = text.find("<?xml")
    if start < 0:
        start = text.find("<testsuite")
    if start < 0:
        return []
    try:
        root = ET.fromstring(text[start:].strip())
    except ET.ParseError:
        return []
    tests = []
    for tc in root.iter("testcase"):
        name = "/".join(x for x in (tc.get("classname", ""), tc.get("name", "")) if x)
        status, parts = "pass", []
        for child in tc:
            if child.tag in ("failure", "error"):
                status = "fail"
            elif child.tag == "skipped" and status != "fail":
                status = "skip"
            for k in ("message", "type"):
                if child.get(k):
                    parts.append(child.get(k))
            if child.text:
                parts.append(child.text)
        if tc.get("status") == "notrun" or tc.get("result") == "skipped":
            status = "skip"
        for k in ("type_param", "value_param"):
            if tc.get(k):
                parts.append(f"{k}={tc.get(k)}")
        tests.append(TestCaseResult(name, status, "\n".join(parts)))
    return tests


# ---------------------------------------------------------------------------
# The rows. A check gets the run of the framework's file and returns a mark
# and a note; it says what it saw, in a few words, when the mark is not ✔.

def statuses(r, tokens):
    return {t: (r.one(t).status if r.one(t) else "missing") for t in tokens}


def expect_statuses(r, expected):
    got = statuses(r, expected)
    bad = [f"{t}: {got[t]} (expected {s})" for t, s in expected.items() if got[t] != s]
    return bad


def check_fixtures(r):
    bad = expect_statuses(r, {"alpha": "pass", "beta": "pass", "gamma": "fail"})
    if bad:
        return NO, "; ".join(bad)
    setups = r.log.count("setup")
    downs = sorted(line for line in r.log if line.startswith("teardown"))
    if setups != 3 or downs != ["teardown alpha", "teardown beta", "teardown gamma"]:
        return NO, f"set-ups {setups}, tear-downs {downs}"
    return YES, ""


def check_fixture_teardown_after_failure(r):
    if "teardown gamma" not in r.log:
        return NO, "no tear-down after the failed body"
    if "gamma went on" in r.log:
        return PART, "the fatal assertion did not end the body"
    return YES, ""


def row_values_shown(text):
    return re.search(r"7\D{1,12}8", text) is not None


def check_table_rows(r):
    ran = sorted(line for line in r.log if line.startswith("row "))
    if ran != ["row 1", "row 3", "row 7"]:
        return NO, "rows run: " + ", ".join(r[4:] for r in ran) + " (a failed row hides the rows after it)"
    rows = r.find("rows")
    failed = [t for t in rows if t.status == "fail"]
    if len(rows) == 3 and len(failed) == 1:
        return YES, ""
    sub = [t for t in r.tests if re.search(r"row [0-9]", t.name)]
    if len(sub) == 3:
        return PART, "rows reported as subcases of one test"
    return PART, f"every row runs, but they are reported as {len(rows)} test" + ("s" if len(rows) != 1 else "")


def check_table_values(r):
    rows = r.find("rows")
    failed = [t for t in rows if t.status == "fail"]
    texts = "\n".join(t.text for t in failed) or r.console
    if row_values_shown(texts):
        return YES, ""
    return NO, "the failing row's values (7, 8) are not in its report"


# How each framework runs the third row (3, 3) alone, where it has a way.
SELECT_ROW = {"vorn": ("--exact", "probe::rows::2"), "gtest": ("--gtest_filter=probe/Table.rows/2",),
              "doctest": ("-tc=rows", "-sc=row 3")}


def check_table_select(r):
    lines = [ln for ln in r.listing.splitlines() if re.search(r"(?<![A-Za-z])rows(?![A-Za-z])", ln)]
    listed = len(lines) >= 3
    ran = r.run_selected(SELECT_ROW[r.fw])[2] if r.fw in SELECT_ROW else None
    alone = ran == ["row 3"]
    if listed and alone:
        return YES, ""
    if alone:
        return PART, "one row runs alone (by its subcase name), but the listing shows only the test"
    if listed:
        return PART, "listed, but not runnable alone"
    return NO, f"the listing shows {len(lines)} entr{'y' if len(lines) == 1 else 'ies'} for 3 rows; no name to run one row by"


def check_typed(r):
    fits = r.find("fits") or [t for t in r.tests if "Fits" in t.name]
    if len(fits) != 3:
        return NO, f"{len(fits)} test(s) for 3 types"
    failed = [t for t in fits if t.status == "fail"]
    if len(failed) != 1:
        return NO, f"{len(failed)} failed, expected 1 (long)"
    if "long" in failed[0].name:
        return YES, ""
    if "long" in failed[0].text:
        return PART, "the type is not in the test's name, only in its report"
    return PART, "the failing test does not say its type"


def check_typed_listing(r):
    missing = [t for t in ("int", "short", "long") if not re.search(r"\b" + t + r"\b", r.listing)]
    if not missing:
        return YES, ""
    return PART if len(missing) < 3 else NO, "the listing does not name " + ", ".join(missing)


def check_nonfatal(r):
    bad = expect_statuses(r, {"soft": "fail"})
    if bad:
        return NO, "; ".join(bad)
    if "after first" not in r.log or "end" not in r.log:
        return NO, "the body stopped at the first failed check"
    text = r.report_of("soft") + r.console
    if "111" in text and "222" in text:
        return YES, ""
    return PART, "not every failed check is reported"


def check_throws_type(r):
    bad = expect_statuses(r, {"type_ok": "pass", "type_derived": "pass", "type_wrong": "fail",
                              "type_none": "fail"})
    return (NO, "; ".join(bad)) if bad else (YES, "")


def check_throws_named(r):
    if expect_statuses(r, {"type_wrong": "fail"}):
        return NO, "a wrong exception type does not fail"
    text = r.report_of("type_wrong")
    has_type = "out_of_range" in text
    has_what = "index 7 past the end" in text
    if has_type and has_what:
        return YES, ""
    if has_type or has_what:
        return PART, "names the " + ("type" if has_type else "what()") + " only"
    return NO, "the report says neither the type nor the what() of what was thrown"


def check_throws_with(r):
    bad = expect_statuses(r, {"with_ok": "pass", "with_wrong": "fail"})
    if bad:
        return NO, "; ".join(bad)
    if "negative side" not in r.report_of("with_wrong"):
        return PART, "the failure does not show the what() that was thrown"
    return YES, ""


def check_nothrow(r):
    bad = expect_statuses(r, {"nothrow_ok": "pass", "nothrow_fail": "fail"})
    if bad:
        return NO, "; ".join(bad)
    text = r.report_of("nothrow_fail")
    if "negative side" in text and "invalid_argument" in text:
        return YES, ""
    if "negative side" in text:
        return PART, "shows the what() but not the type thrown"
    return PART, "the failure does not say what was thrown"


def check_near(r):
    bad = expect_statuses(r, {"near_ok": "pass", "near_fail": "fail", "near_nan_fail": "fail"})
    if bad:
        return NO, "; ".join(bad)
    if r.one("near_large_fail") and r.one("near_large_fail").status != "fail":
        return PART, "relative tolerance only: 1000 vs 1000.001 passes a tolerance of 1e-6"
    return YES, ""


def check_ulp(r):
    if not r.one("ulp_ok"):
        return NO, "no comparison in ULPs"
    bad = expect_statuses(r, {"ulp_ok": "pass", "ulp_fail": "fail"})
    return (NO, "; ".join(bad)) if bad else (YES, "")


def check_exact_digits(r):
    bad = expect_statuses(r, {"exact_fail": "fail"})
    if bad:
        return NO, "; ".join(bad)
    if re.search(r"1\.000000000001", r.report_of("exact_fail")):
        return YES, ""
    return NO, "the values look equal in the report (1 vs 1)"


def check_skip(r):
    t = r.one("skipper")
    if t is None and re.search(r"\b1 skipped", r.console):
        return PART, ("decided before the body runs (decorator at registration), no reason; "
                      "counted as skipped, but absent from JUnit and listing")
    if t is None:
        return NO, "no test reported"
    if t.status != "skip":
        return NO, f"reported {t.status}"
    if "before skip" not in r.log:
        return PART, "decided before the body runs (decorator at registration), not from the body"
    if "after skip" in r.log:
        return NO, "the body went on after the skip"
    if "needs 2 GPUs" not in r.console + t.text:
        return PART, "the reason is not reported"
    return YES, ""


def printer_check(token, pattern, what):
    def check(r):
        if expect_statuses(r, {token: "fail"}):
            return NO, "did not fail"
        text = r.report_of(token) or r.console
        if re.search(pattern, text):
            return YES, ""
        shown = re.findall(r"\{\?\}|\d+-byte object", text)
        return NO, f"{what} shown as {shown[0]}" if shown else f"{what} not shown"
    return check


def check_custom(token):
    def check(r):
        if expect_statuses(r, {token: "fail"}):
            return NO, "did not fail"
        text = r.report_of(token) or r.console
        if "1300 EUR" in text and "OPAQUE" not in text:
            return YES, ""
        if "OPAQUE" in text:
            return NO, "the type's operator<< wins over the printer"
        return NO, "the printer is not used"
    return check


def check_location(r):
    with open(r.src, encoding="utf-8") as f:
        line = next(i for i, text in enumerate(f, 1) if "probe: failure line" in text)
    name = os.path.basename(r.src)
    if re.search(re.escape(name) + r"[:(]" + str(line) + r"\b", r.console):
        return YES, ""
    return NO, f"{name}:{line} not in the report"


def check_values(r):
    if re.search(r"\b12\b", r.console):
        return YES, ""
    return NO, "the operands' values are not shown"


def check_user_message(r):
    return (YES, "") if "step 3 of 8" in r.console else (NO, "the message is not shown")


def check_thread(r):
    if "joined" not in r.log:
        return NO, "the test did not get past the thread"
    t = r.one("helper_thread")
    if t is None or t.status != "fail":
        return NO, "a failed check on the thread left the test passing"
    if "4100" not in t.text + r.console:
        return PART, "fails, but without the check's report"
    return YES, ""


# How each framework runs one test alone: the exit status is the verdict.
def select_test(fw, name):
    return {"vorn": ("--exact", "probe::" + name), "gtest": ("--gtest_filter=probe." + name,),
            "catch2": (name,), "doctest": ("-tc=" + name,)}[fw]


def check_expect_failure(r):
    known = r.run_selected(select_test(r.fw, "known_bug"))[0]
    fixed = r.run_selected(select_test(r.fw, "fixed_bug"))[0]
    if known == 0 and fixed not in (0, "timeout"):
        t = r.one("known_bug")
        if t is not None and t.status == "fail":
            return PART, "the run passes, but its JUnit report shows the expected failure as a failure"
        return YES, ""
    return NO, f"exit status {known} when failing as expected, {fixed} when passing"


def check_stray(r):
    bad = expect_statuses(r, {"stray": "fail"})
    if bad:
        return NO, "; ".join(bad)
    if "next ran" not in r.log:
        return NO, "the run stopped at the exception"
    if "stray-xyz" not in r.report_of("stray") + r.console:
        return PART, "the what() is not shown"
    return YES, ""


def check_sections(r):
    if r.log.count("setup") == 2 and "leaf one" in r.log and "leaf two" in r.log:
        return YES, ""
    return NO, f"log {r.log}"


def check_death(r):
    bad = expect_statuses(r, {"dies": "pass", "lives": "fail"})
    return (NO, "; ".join(bad)) if bad else (YES, "")


def check_matchers(r):
    bad = expect_statuses(r, {"contains": "pass", "lacks": "fail"})
    if bad:
        return NO, "; ".join(bad)
    return (YES, "") if "hello world" in r.report_of("lacks") + r.console else (PART, "the value is not shown")


# (title, case, check). Grouped as the README's reference is.
ROWS = [
    ("Fixture: fresh set-up and tear-down around each test", "fixtures", check_fixtures),
    ("Fixture: tear-down runs after a failed body", "fixtures", check_fixture_teardown_after_failure),
    ("Table: every row runs and is reported as a test of its own", "table", check_table_rows),
    ("Table: the failing row's values in its report (no extra code)", "table", check_table_values),
    ("Table: each row listed and runnable alone", "table", check_table_select),
    ("Typed: one test per type, the failing one names its type", "typed", check_typed),
    ("Typed: each type listed", "typed", check_typed_listing),
    ("Non-fatal check: the body goes on, every failure reported", "nonfatal", check_nonfatal),
    ("Failing check on a thread the test started fails the test", "thread", check_thread),
    ("Exception: expected type (derived ok), none or wrong fails", "throws", check_throws_type),
    ("Exception: the wrong one's type and what() in the report", "throws", check_throws_named),
    ("Exception: what() contains a text", "throws", check_throws_with),
    ("Exception: no-throw, the report says what was thrown", "throws", check_nothrow),
    ("Unexpected exception fails the test with its what(), the run goes on", "stray_throw", check_stray),
    ("Float: absolute tolerance (1e-12 off passes, NaN fails)", "floats", check_near),
    ("Float: within 4 ULPs", "floats", check_ulp),
    ("Float: exact failure shows digits that differ (1 vs 1+1e-12)", "floats", check_exact_digits),
    ("Skip at run time from the body, with a reason, reported skipped", "skip", check_skip),
    ("Print std::optional", "printers", printer_check("opt", r"42[\s\S]{0,80}43", "optional")),
    ("Print std::vector", "printers", printer_check("vec", r"1\D{1,4}2\D{1,4}4", "vector")),
    ("Print std::map", "printers", printer_check("map", r"k1\D{1,6}8", "map")),
    ("Print std::variant", "printers", printer_check("var", r"vx", "variant")),
    ("Print std::tuple", "printers", printer_check("tup", r"ty", "tuple")),
    ("Custom printer for a type you cannot change, over its operator<<", "custom_printer",
     check_custom("money")),
    ("Custom printer used inside a container", "custom_printer", check_custom("in_vector")),
    ("Failure located at file:line", "messages", check_location),
    ("Failure shows both operands' values", "messages", check_values),
    ("Failure carries a formatted message (step 3 of 8)", "messages", check_user_message),
    ("Expected-failure test (passes when it fails, fails when it passes)", "expect_failure",
     check_expect_failure),
    ("Sections: shared set-up re-run for each leaf", "sections", check_sections),
    ("Death test: a crash in a child process", "death", check_death),
    ("Matcher: string contains, value shown", "matchers", check_matchers),
]


def discover():
    """Every (case, framework, variant, source) there is a file for."""
    found = []
    for case in sorted(os.listdir(CASES)):
        d = os.path.join(CASES, case)
        if case == "common" or not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            m = re.fullmatch(r"([a-z0-9]+)((?:\.[a-z0-9]+)?)\.cpp", name)
            if m and m.group(1) in FRAMEWORKS:
                found.append((case, m.group(1), m.group(1) + m.group(2), os.path.join(d, name)))
    return found


def variant_note(src):
    """What a variant file switches on: its #defines."""
    with open(src, encoding="utf-8") as f:
        names = re.findall(r"^#define (\w+)", f.read(), re.M)
    return "only with " + ", ".join(names) if names else "only as " + rel(src)


# Cases a framework has no file for, with what its installed headers were
# searched for to back that up: a match would mean the case should be written.
ABSENT = {
    ("expect_failure", "gtest"): r"should_?fail|expect(ed)?_?fail|WILL_FAIL|mayfail",
    ("sections", "vorn"): r"\b(SECTION|SUBCASE)\s*\(",
    ("sections", "gtest"): r"\b(SECTION|SUBCASE)\s*\(",
    ("death", "vorn"): r"DEATH|fork\(",
    ("death", "catch2"): r"DEATH|fork\(",
    ("death", "doctest"): r"DEATH|fork\(",
    ("matchers", "vorn"): r"_THAT|[Mm]atcher",
    ("matchers", "doctest"): r"_THAT|[Mm]atcher",
}


def header_dirs(tc, fw):
    # vorn's own authoring API; its GoogleTest compatibility headers (compat/)
    # are another front end (with death tests and mocks of its own).
    return {"vorn": ["--exclude-dir=compat", os.path.join(tc.out, "vorn-prefix", "include", "vorn")],
            "gtest": ["/usr/include/gtest"], "catch2": ["/usr/include/catch2"],
            "doctest": ["/usr/include/doctest"]}[fw]


def search_headers(tc, case, fw):
    """The note for a case without a file: what the headers were searched for."""
    pattern = ABSENT.get((case, fw))
    if pattern is None:
        return "no way to write it"
    argv = ["grep", "-rEl", pattern] + header_dirs(tc, fw)
    tc.setup_cmds.append(show_cmd(argv) + "   # expect no file")
    _, out, _ = run(argv)
    if out.strip():
        return "no case written, but the headers match /" + pattern + "/: " + out.split()[0]
    return "no such thing in its headers (grep -E '" + pattern + "')"


def verdict(tc, runs, case, fw, check):
    base = runs.get((case, fw, fw))
    if base is None:
        return NO, search_headers(tc, case, fw)
    if not base.compiled:
        errors = [ln for ln in base.compile_err.splitlines() if "error: " in ln]
        first = next((ln for ln in errors if "not declared" in ln or "undeclared" in ln), errors[0] if errors else "")
        return NO, "does not compile: " + re.sub(r"^.*?error: ", "", first)[:90]
    mark, note = check(base)
    if mark != YES:
        for (c, f, v), r in sorted(runs.items()):
            if c == case and f == fw and v != fw and r.compiled and check(r)[0] == YES:
                return PART, variant_note(r.src) + (f" (by default: {note})" if note else "")
    return mark, note


def cell(mark, note):
    return mark + (" " + note.replace("|", "\\|") if note else "")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(HERE, "out"), help="build directory")
    ap.add_argument("--markdown", help="also write the table and commands to this file")
    ap.add_argument("--show", metavar="CASE", help="print every output of one case")
    ap.add_argument("--update-readme", action="store_true",
                    help="put the table into README.md (between its table markers)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="compiles and runs at once")
    ap.add_argument("--install-deps", action="store_true",
                    help="first apt-get install -y " + " ".join(PEER_PACKAGES))
    args = ap.parse_args()
    if args.install_deps:
        subprocess.run(["apt-get", "install", "-y"] + PEER_PACKAGES, check=True)

    tc = Toolchain(os.path.abspath(args.out))
    tc.prepare()
    todo = [CaseRun(*t) for t in discover()]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        done = list(pool.map(lambda r: r.execute(tc), todo))
    runs = {(r.case, r.fw, r.variant): r for r in done}

    if args.show:
        for r in done:
            if r.case == args.show:
                print(f"===== {r.variant}: compiled={r.compiled} status={r.status}")
                print(r.compile_err[:3000])
                print("--- console\n" + r.console)
                print("--- log\n" + "\n".join(r.log))
                print("--- junit tests\n" + "\n".join(f"{t.status} {t.name}: {t.text[:300]!r}" for t in r.tests))
                print("--- listing\n" + r.listing)
        return 0

    lines = ["| Feature (checked by running) | " + " | ".join(TITLES[f] for f in FRAMEWORKS) + " |",
             "|---|" + "---|" * len(FRAMEWORKS)]
    for title, case, check in ROWS:
        cells = [cell(*verdict(tc, runs, case, fw, check)) for fw in FRAMEWORKS]
        lines.append(f"| {title} | " + " | ".join(cells) + " |")
    versions = ", ".join(f"{TITLES[f]} {tc.versions[f]}" for f in FRAMEWORKS)
    cxx_version = run([CXX, "--version"])[1].splitlines()[0]
    text = [f"Measured with {versions}; {cxx_version}.", ""] + lines
    text += ["", "✔ works as checked, ◐ partial (what is missing), ✘ not available or fails the check.",
             "", "Commands, from the repository's root:", "", "```"]
    text += tc.setup_cmds
    for r in sorted(done, key=lambda r: (r.case, FRAMEWORKS.index(r.fw), r.variant)):
        text += r.commands
    text += ["```"]
    out = "\n".join(text) + "\n"
    sys.stdout.write(out)
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write(out)
    if args.update_readme:
        readme = os.path.join(HERE, "README.md")
        with open(readme, encoding="utf-8") as f:
            old = f.read()
        begin, end = "<!-- table -->\n", "<!-- /table -->\n"
        head, rest = old.split(begin, 1)
        _, tail = rest.split(end, 1)
        with open(readme, "w", encoding="utf-8") as f:
            f.write(head + begin + "\n".join(text[:2] + lines) + "\n" + end + tail)
    return 0


if __name__ == "__main__":
    sys.exit(main())
