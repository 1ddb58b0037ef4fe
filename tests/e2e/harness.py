"""Shared helpers for the drivers that run the built executables as processes.

A driver is a unittest module; it finds the executables through VORN_BIN_DIR
(set by CTest, or by hand: VORN_BIN_DIR=build/bin python3 tests/e2e/test_x.py).
"""

import os
import re
import subprocess
import sys
import unittest

BIN_DIR = os.environ.get("VORN_BIN_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "bin")
SOURCE_DIR = os.environ.get("VORN_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
GOLDEN_DIR = os.path.join(SOURCE_DIR, "tests", "golden")

# Variables of ours that must not leak from the caller's environment.
_OWN_VARIABLES = (
    "VORN_TEST_THREADS", "VORN_TEST_NOCAPTURE", "VORN_TEST_SHUFFLE",
    "VORN_TEST_SHUFFLE_SEED", "VORN_TEST_TIME_UNIT", "VORN_TEST_TIME_INTEGRATION",
    "VORN_TEST_TIME_DOCTEST", "VORN_PREVIEW", "VORN_MIN_STACK", "VORN_BACKTRACE",
    "VORN_LIST_KIND", "VORN_LIST_SERIAL",
    # The build-system protocol: a driver run under such a system must not
    # shard or redirect the executables it starts.
    "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE",
    "TEST_PREMATURE_EXIT_FILE", "TESTBRIDGE_TEST_ONLY",
)


def exe(name):
    """Path of a built executable: 'vorn_models_tests' or a fixture 'fixture_x'."""
    return os.path.join(BIN_DIR, name)


class Run:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout  # bytes
        self.stderr = stderr  # bytes

    @property
    def out(self):
        return self.stdout.decode("utf-8", "replace")

    @property
    def err(self):
        return self.stderr.decode("utf-8", "replace")

    def __repr__(self):
        return "Run(status=%r, stdout=%r, stderr=%r)" % (self.status, self.stdout[:2000], self.stderr[:2000])


def run(name, *args, env=None, term=None, timeout=120, cwd=None, stdin=subprocess.DEVNULL, argv0=None):
    """Runs an executable with a clean environment of ours.

    `env` adds or overrides variables (a value of None removes one). TERM is
    unset unless `term` gives it, so that no colour appears by accident.
    """
    full_env = {k: v for k, v in os.environ.items() if k not in _OWN_VARIABLES and k != "TERM"}
    if term is not None:
        full_env["TERM"] = term
    for k, v in (env or {}).items():
        if v is None:
            full_env.pop(k, None)
        else:
            full_env[k] = v
    path = exe(name) if not os.path.isabs(name) else name
    argv = [argv0 or path] + list(args)
    p = subprocess.run(argv, executable=path, env=full_env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, stdin=stdin, timeout=timeout, cwd=cwd)
    return Run(p.returncode, p.stdout, p.stderr)


PREVIEW = {"VORN_PREVIEW": "1"}

_SECONDS = re.compile(rb"finished in \d+\.\d\ds")
_THREAD_ID = re.compile(rb"' \(\d+\) panicked at")


def normalise(data):
    """Replaces run-dependent parts (wall times, thread ids) with fixed marks."""
    data = _SECONDS.sub(b"finished in {seconds}s", data)
    data = _THREAD_ID.sub(b"' ({tid}) panicked at", data)
    return data


# The compiler the executables were built with (CMake's compiler id).
CLANG = os.environ.get("VORN_CXX_ID") == "Clang"

_POSITION = re.compile(rb"((?:tests/fixtures|src/lib)/[\w./]+\.cpp):(\d+):(\d+)")
_CALLEE_BYTE = re.compile(rb"[\w:]")


def compiler_positions(data):
    """The expected texts are written as GCC locates a failure raised by a
    function call (`vorn::fail("...")`, a `std::source_location::current()`
    written out): at the call's opening parenthesis. Clang locates it where
    the call starts. Built with Clang, each location in `data` (bytes or str)
    that stands on such a parenthesis moves back over the callee's name."""
    if not CLANG:
        return data
    text = data.encode() if isinstance(data, str) else data

    def move(m):
        with open(os.path.join(SOURCE_DIR, m.group(1).decode()), "rb") as f:
            line = f.read().split(b"\n")[int(m.group(2)) - 1]
        column = int(m.group(3))
        if line[column - 1:column] != b"(":
            return m.group(0)
        while column > 1 and _CALLEE_BYTE.fullmatch(line[column - 2:column - 1]):
            column -= 1
        return b"%s:%s:%d" % (m.group(1), m.group(2), column)

    text = _POSITION.sub(move, text)
    return text.decode() if isinstance(data, str) else text


def golden(name):
    with open(os.path.join(GOLDEN_DIR, name), "rb") as f:
        return compiler_positions(f.read())


def main():
    unittest.main(verbosity=2)


def fixture_position(fixture, needle):
    """"tests/fixtures/{fixture}:{line}:{column}" of the first `needle` (bytes)
    in the fixture's source, as failure reports locate it (see
    `compiler_positions`)."""
    path = "tests/fixtures/" + fixture
    with open(os.path.join(SOURCE_DIR, path), "rb") as f:
        for number, line in enumerate(f.read().split(b"\n"), 1):
            column = line.find(needle)
            if column >= 0:
                return compiler_positions(b"%s:%d:%d" % (path.encode(), number, column + 1))
    raise AssertionError("%r not in %s" % (needle, path))


NOTE = b"note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n"


def failure_sections(stdout):
    """Test name -> its captured output, from a pretty report's failure sections."""
    block = stdout.split(b"\nfailures:\n\n", 1)[1].split(b"\nfailures:\n    ", 1)[0]
    parts = re.split(rb"^---- (\S+) stdout ----\n", block, flags=re.M)
    # Each section ends with the empty line that separates it from the next.
    return {parts[i]: parts[i + 1][:-1] for i in range(1, len(parts), 2)}


def failure_report(fixture):
    """Runs `fixture` on one thread: the result, its normalised standard output,
    and the failure sections of that output without the backtrace note."""
    report = run(fixture, "--test-threads=1")
    stdout = normalise(report.stdout)
    sections = {k: v.replace(NOTE, b"") for k, v in failure_sections(stdout).items()}
    return report, stdout, sections


def verdicts(stdout):
    """Test name -> the verdict of its "test {name} ... {verdict}" line."""
    found = re.findall(rb"^test (\S+)(?: - [a-z ]+)? \.\.\. (.*)$", stdout, flags=re.M)
    return dict(found)


def panic(thread, position, message):
    """A failure report as the default report hook writes it, with the
    thread id normalised."""
    return b"\nthread '%s' ({tid}) panicked at %s:\n%s\n" % (thread, position, message)
