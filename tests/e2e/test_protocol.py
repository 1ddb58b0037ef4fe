"""The build-system protocol: shards, the shard status file, the XML copy of
the report, the premature-exit file, the default filter, and the kind member
of JSON listing lines.
"""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SHARDS = "fixture_protocol_shards"
FILES = "fixture_protocol_files"
JSON_ARGS = ("-Z", "unstable-options", "--format", "json")
JUNIT_ARGS = ("-Z", "unstable-options", "--format", "junit")
REGISTERED = 12  # entries of fixture_protocol_shards

_XML_TIME = re.compile(rb' time="[0-9.]+"')


def shard_env(total, index, **more):
    env = dict(harness.PREVIEW)
    env.update({"TEST_TOTAL_SHARDS": str(total), "TEST_SHARD_INDEX": str(index)})
    env.update(more)
    return env


def json_run(*args, env=None):
    """Runs the shard fixture with JSON lines; gives (names in starting order,
    ignored names, the final suite line)."""
    r = harness.run(SHARDS, *JSON_ARGS, "--test-threads", "1", *args,
                    env=dict(harness.PREVIEW, **(env or {})))
    assert r.status == 0, r
    events = [json.loads(line) for line in r.out.splitlines()]
    started = [e["name"] for e in events if e["type"] == "test" and e["event"] == "started"]
    ignored = [e["name"] for e in events if e["type"] == "test" and e["event"] == "ignored"]
    return started, ignored, events[-1]


class Sharding(unittest.TestCase):
    # Selections over the fixture: everything, a skip filter, a name filter
    # with ignored tests included, only ignored tests.
    SELECTIONS = [(), ("--skip", "skipped"), ("t0", "--include-ignored"), ("--ignored",)]

    def test_shards_deal_the_selection_round_robin(self):
        for args in self.SELECTIONS:
            with self.subTest(args=args):
                everything, all_ignored, _ = json_run(*args)
                seen = []
                for index in range(3):
                    names, ignored, summary = json_run(*args, env=shard_env(3, index))
                    # Registration order, every third selected entry from `index`.
                    self.assertEqual(names, everything[index::3])
                    self.assertEqual(ignored, [n for n in names if n in all_ignored])
                    self.assertEqual(summary["filtered_out"], REGISTERED - len(names))
                    seen += names
                self.assertEqual(sorted(seen), sorted(everything))
                self.assertEqual(len(seen), len(set(seen)))

    def test_ignored_entries_and_the_benchmark_are_dealt_like_the_others(self):
        everything, _, _ = json_run()
        for name in ("shard::t03", "shard::t06"):  # ignored
            with self.subTest(name=name):
                names, ignored, summary = json_run(env=shard_env(3, everything.index(name) % 3))
                self.assertIn(name, ignored)
                self.assertEqual((summary["passed"], summary["ignored"]),
                                 (len(names) - len(ignored), len(ignored)))
        owner = everything.index("shard::t07") % 3  # the benchmark
        self.assertIn("shard::t07", json_run(env=shard_env(3, owner))[0])

    def test_a_shuffle_seed_changes_the_order_but_not_the_membership(self):
        everything, _, _ = json_run()
        for index in range(3):
            plain = json_run(env=shard_env(3, index))[0]
            for seed in ("0", "1", "42"):
                with self.subTest(index=index, seed=seed):
                    shuffled = json_run("--shuffle-seed", seed, env=shard_env(3, index))[0]
                    self.assertEqual(sorted(shuffled), sorted(everything[index::3]))
                    self.assertEqual(sorted(shuffled), sorted(plain))

    def test_one_shard_and_empty_values_run_everything(self):
        plain = harness.run(SHARDS, "--test-threads", "1")
        for env in ({"TEST_TOTAL_SHARDS": "1", "TEST_SHARD_INDEX": "0"},
                    {"TEST_TOTAL_SHARDS": "", "TEST_SHARD_INDEX": ""}):
            with self.subTest(env=env):
                r = harness.run(SHARDS, "--test-threads", "1", env=env)
                self.assertEqual(r.status, 0, r)
                self.assertEqual(harness.normalise(r.stdout), harness.normalise(plain.stdout))
                self.assertIn(b"; 0 filtered out;", r.stdout)

    def test_bad_values_end_the_run_before_anything_is_printed(self):
        cases = [
            ({"TEST_TOTAL_SHARDS": "abc", "TEST_SHARD_INDEX": "0"},
             "TEST_TOTAL_SHARDS is `abc`, should be a positive integer"),
            ({"TEST_TOTAL_SHARDS": "0", "TEST_SHARD_INDEX": "0"},
             "TEST_TOTAL_SHARDS is `0`, should be a positive integer"),
            ({"TEST_TOTAL_SHARDS": "-3", "TEST_SHARD_INDEX": "0"},
             "TEST_TOTAL_SHARDS is `-3`, should be a positive integer"),
            ({"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "-1"},
             "TEST_SHARD_INDEX is `-1`, should be an integer in [0, 3) (TEST_TOTAL_SHARDS is `3`)"),
            ({"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "3"},
             "TEST_SHARD_INDEX is `3`, should be an integer in [0, 3) (TEST_TOTAL_SHARDS is `3`)"),
            ({"TEST_TOTAL_SHARDS": "1", "TEST_SHARD_INDEX": "1"},
             "TEST_SHARD_INDEX is `1`, should be an integer in [0, 1) (TEST_TOTAL_SHARDS is `1`)"),
            ({"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "one"},
             "TEST_SHARD_INDEX is `one`, should be an integer in [0, 3) (TEST_TOTAL_SHARDS is `3`)"),
            ({"TEST_TOTAL_SHARDS": "3"},
             "TEST_TOTAL_SHARDS is `3`, but TEST_SHARD_INDEX is not set"),
            ({"TEST_SHARD_INDEX": "0"},
             "TEST_SHARD_INDEX is `0`, but TEST_TOTAL_SHARDS is not set"),
            ({"TEST_TOTAL_SHARDS": "", "TEST_SHARD_INDEX": "2"},
             "TEST_SHARD_INDEX is `2`, but TEST_TOTAL_SHARDS is not set"),
        ]
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        marker = os.path.join(tmp, "premature")
        for env, message in cases:
            with self.subTest(env=env):
                r = harness.run(SHARDS, env=dict(env, TEST_PREMATURE_EXIT_FILE=marker))
                self.assertEqual((r.status, r.stdout, r.err), (101, b"", "error: " + message + "\n"))
                self.assertFalse(os.path.exists(marker))  # checked before anything is created

    def test_listing_is_not_sharded_and_does_not_check_the_variables(self):
        plain = harness.run(SHARDS, "--list")
        for env in (shard_env(3, 1), {"TEST_TOTAL_SHARDS": "abc"}):
            with self.subTest(env=env):
                r = harness.run(SHARDS, "--list", env=env)
                self.assertEqual((r.status, r.stdout, r.stderr), (0, plain.stdout, b""))


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def test_status_file_is_created_or_touched_by_a_run(self):
        status = self.path("status")
        r = harness.run(SHARDS, env={"TEST_SHARD_STATUS_FILE": status})  # no sharding
        self.assertEqual(r.status, 0, r)
        self.assertTrue(os.path.isfile(status))
        with open(status, "w") as f:
            f.write("kept")
        os.utime(status, (1_000_000_000, 1_000_000_000))
        r = harness.run(SHARDS, env=shard_env(2, 1, TEST_SHARD_STATUS_FILE=status))
        self.assertEqual(r.status, 0, r)
        self.assertGreater(os.stat(status).st_mtime, 1_000_000_000 + 1000)
        with open(status) as f:
            self.assertEqual(f.read(), "kept")
        # A listing does not touch it.
        os.utime(status, (1_000_000_000, 1_000_000_000))
        harness.run(SHARDS, "--list", env={"TEST_SHARD_STATUS_FILE": status})
        self.assertEqual(os.stat(status).st_mtime, 1_000_000_000)

    def test_xml_file_holds_the_junit_document_of_the_run(self):
        xml = self.path("report.xml")
        # Failing tests with output (system-out, escapes) and passing ones.
        args = ("--skip", "aborts", "--test-threads", "1")
        junit = harness.run(FILES, *JUNIT_ARGS, *args, env=harness.PREVIEW)
        plain = harness.run(FILES, *args)
        copied = harness.run(FILES, *args, env={"XML_OUTPUT_FILE": xml})
        self.assertEqual(copied.status, 101, copied)
        self.assertEqual(harness.normalise(copied.stdout), harness.normalise(plain.stdout))
        with open(xml, "rb") as f:
            document = f.read()
        self.assertEqual(harness.normalise(document), harness.normalise(junit.stdout))  # thread ids
        suite = ET.fromstring(document).find("testsuite")
        self.assertEqual((suite.get("tests"), suite.get("failures")), ("4", "2"))
        self.assertEqual(sorted(c.get("name") for c in suite.iter("testcase")),
                         ["fails", "fails_with_message", "prints_markup", "sees_premature_exit_file"])

        # With measured times the documents agree but for the times.
        timed = ("-Z", "unstable-options", "--report-time") + args
        junit = harness.run(FILES, *timed, "--format", "junit", env=harness.PREVIEW)
        harness.run(FILES, *timed, env=dict(harness.PREVIEW, XML_OUTPUT_FILE=xml))
        with open(xml, "rb") as f:
            document = f.read()
        self.assertEqual(_XML_TIME.sub(b"", harness.normalise(document)),
                         _XML_TIME.sub(b"", harness.normalise(junit.stdout)))
        self.assertIn(b' time="0.', document)

    def test_xml_file_of_a_shard_and_of_a_junit_run(self):
        xml = self.path("report.xml")
        r = harness.run(SHARDS, "--test-threads", "1", env=shard_env(3, 2, XML_OUTPUT_FILE=xml))
        self.assertEqual(r.status, 0, r)
        suite = ET.parse(xml).getroot().find("testsuite")
        everything, _, _ = json_run()
        shard = everything[2::3]
        self.assertEqual(suite.get("tests"), str(len(shard)))
        cases = [c.get("classname") + "::" + c.get("name") for c in suite.iter("testcase")]
        # Integration tests are named whole under the class "integration".
        cases = [c.replace("integration::", "") for c in cases]
        ignored = [n for n in shard if n in ("shard::t03", "shard::t06")]
        self.assertEqual(cases, [n for n in shard if n not in ignored])
        self.assertEqual(suite.get("skipped"), str(len(ignored)))

        # --format junit: stdout and the file both get the document.
        r = harness.run(SHARDS, *JUNIT_ARGS, env=dict(harness.PREVIEW, XML_OUTPUT_FILE=xml))
        with open(xml, "rb") as f:
            self.assertEqual(f.read(), r.stdout)
        self.assertTrue(r.stdout.endswith(b"</testsuites>\n"), r)

    def test_a_listing_writes_no_xml_file(self):
        xml = self.path("report.xml")
        r = harness.run(SHARDS, "--list", env={"XML_OUTPUT_FILE": xml})
        self.assertEqual(r.status, 0, r)
        self.assertFalse(os.path.exists(xml))

    def test_premature_exit_file_exists_during_the_run_and_goes_at_a_normal_end(self):
        marker = self.path("premature")
        cases = [(("sees_premature_exit_file",), 0), (("sees_premature_exit_file", "bad::fails"), 101)]
        for args, status in cases:
            with self.subTest(args=args):
                r = harness.run(FILES, "--show-output", *args, env={"TEST_PREMATURE_EXIT_FILE": marker})
                self.assertEqual(r.status, status, r)
                self.assertIn(b"premature-exit file: present\n", r.stdout)
                self.assertFalse(os.path.exists(marker))
        r = harness.run(FILES, "--list", env={"TEST_PREMATURE_EXIT_FILE": marker})
        self.assertEqual(r.status, 0, r)
        self.assertFalse(os.path.exists(marker))
        # Without the variable the test sees no file.
        r = harness.run(FILES, "--show-output", "sees_premature_exit_file")
        self.assertIn(b"premature-exit file: absent\n", r.stdout)

    def test_premature_exit_file_is_left_behind_when_the_process_aborts(self):
        marker = self.path("premature")
        r = harness.run(FILES, "aborts", env={"TEST_PREMATURE_EXIT_FILE": marker})
        self.assertNotIn(r.status, (0, 101), r)
        self.assertTrue(os.path.exists(marker))

    def test_an_aborted_run_leaves_no_xml_file(self):
        # The engine writes its own report when the executable leaves none; a
        # report from an earlier run must not be taken for this one's.
        xml = self.path("report.xml")
        with open(xml, "w") as f:
            f.write("<testsuites/>")
        r = harness.run(FILES, "aborts", env={"XML_OUTPUT_FILE": xml})
        self.assertNotIn(r.status, (0, 101), r)
        self.assertFalse(os.path.exists(xml))
        # A finished run puts the whole document in place, and nothing beside it.
        r = harness.run(FILES, "sees_premature_exit_file", env={"XML_OUTPUT_FILE": xml})
        self.assertEqual(r.status, 0, r)
        ET.parse(xml)
        self.assertEqual(sorted(os.listdir(os.path.dirname(xml))), ["report.xml"])

    def test_paths_that_cannot_be_written(self):
        missing = self.path("no/such/dir/file")
        enoent = "No such file or directory (os error 2, ENOENT)"
        cases = [
            ("TEST_SHARD_STATUS_FILE", (), "cannot create the shard status file `%s`: %s"),
            ("TEST_PREMATURE_EXIT_FILE", (), "cannot create the premature-exit file `%s`: %s"),
            ("TEST_PREMATURE_EXIT_FILE", ("--list",), "cannot create the premature-exit file `%s`: %s"),
            ("XML_OUTPUT_FILE", (),
             "io error when running tests: cannot create the XML output file `%s`: %s"),
        ]
        for variable, args, message in cases:
            with self.subTest(variable=variable, args=args):
                r = harness.run(SHARDS, *args, env={variable: missing})
                self.assertEqual((r.status, r.stdout, r.err),
                                 (101, b"", "error: " + message % (missing, enoent) + "\n"))

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_failed_write_of_the_xml_file_fails_the_run(self):
        marker = self.path("premature")
        plain = harness.run(SHARDS, "--test-threads", "1")
        r = harness.run(SHARDS, "--test-threads", "1",
                        env={"XML_OUTPUT_FILE": "/dev/full", "TEST_PREMATURE_EXIT_FILE": marker})
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.err, "error: io error when running tests: cannot write the XML output "
                                "file `/dev/full`: No space left on device (os error 28, ENOSPC)\n")
        self.assertEqual(harness.normalise(r.stdout), harness.normalise(plain.stdout))
        self.assertFalse(os.path.exists(marker))

    def test_a_run_ended_by_an_error_still_removes_the_premature_exit_file(self):
        marker = self.path("premature")
        r = harness.run(SHARDS, env={"TEST_PREMATURE_EXIT_FILE": marker,
                                     "XML_OUTPUT_FILE": self.tmp})  # a directory
        self.assertEqual(r.status, 101, r)
        self.assertIn("cannot create the XML output file", r.err)
        self.assertFalse(os.path.exists(marker))


class DefaultFilter(unittest.TestCase):
    def names(self, *args, env):
        r = harness.run(SHARDS, "--list", *args, env=env)
        self.assertEqual(r.status, 0, r)
        return [line.split(": ")[0] for line in r.out.splitlines() if ": " in line]

    def test_the_variable_filters_when_the_command_line_does_not(self):
        only = {"TESTBRIDGE_TEST_ONLY": "skipped"}
        self.assertEqual(self.names(env=only), ["shard::skipped::s0", "shard::skipped::s1"])
        self.assertEqual(self.names("t01", env=only), ["shard::t01"])
        self.assertEqual(self.names("--exact", env=only), [])
        self.assertEqual(self.names("--exact", env={"TESTBRIDGE_TEST_ONLY": "shard::t05"}),
                         ["shard::t05"])
        self.assertEqual(len(self.names(env={"TESTBRIDGE_TEST_ONLY": ""})), REGISTERED)
        r = harness.run(SHARDS, env=only)
        self.assertIn(b"2 passed; 0 failed; 0 ignored; 0 measured; 10 filtered out", r.stdout)


class ListKind(unittest.TestCase):
    def listing(self, value):
        env = dict(harness.PREVIEW)
        if value is not None:
            env["VORN_LIST_KIND"] = value
        r = harness.run(SHARDS, "--list", *JSON_ARGS, env=env)
        self.assertEqual(r.status, 0, r)
        return r.stdout

    def test_kind_member_only_on_request(self):
        plain = self.listing(None)
        self.assertEqual(self.listing("0"), plain)
        for value in ("1", ""):
            with self.subTest(value=value):
                lines = self.listing(value).splitlines()
                plain_lines = plain.splitlines()
                self.assertEqual(len(lines), len(plain_lines))
                for line, before in zip(lines, plain_lines):
                    if b'"event": "discovered"' not in line:
                        self.assertEqual(line, before)
                        continue
                    kind = "integration" if b'"shard::t02"' in line else "unit"
                    self.assertEqual(line, before[:-2] + b', "kind": "%s" }' % kind.encode())
                    self.assertEqual(json.loads(line)["kind"], kind)


if __name__ == "__main__":
    harness.main()
