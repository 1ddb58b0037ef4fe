#!/usr/bin/env python3
"""Writes the small seed corpora under fuzz/corpus/<target>/ (committed)."""
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def args(*a):
    return b"\0".join(x.encode() if isinstance(x, str) else x for x in a)


def env(index, value):
    return b"\x01" + bytes([index]) + (value.encode() if isinstance(value, str) else value)


SEEDS = {
    "tokeniser": [
        b"\0" + args("--list", "--exact", "name"),
        b"\0" + args("-q", "--", "--list", "-h"),
        b"\0" + args("--test-threads=4", "--skip", "a", "--skip", "b"),
        b"\0" + args("---x"),
        b"\0" + args("--=x"),
        b"\0" + args("-q=x"),
        b"\0" + args("--exact="),
        b"\0" + args("-Zunstable-options", "-hZ", "v"),
        b"\0" + args("--list", "--list", "--bogus"),
        b"\0" + args("-q", "--quiet"),
        b"\0" + args("", "-", "-1"),
        b"\0" + args("--skip", "--exact", "--skip", "--"),
        b"\0" + args("--h", "--Z", "value"),
        b"\0" + args("-\xe9"),
        b"\x01\x04" + bytes([0x0D, 1, 0, 0x0C, 2, 1, 0x07, 5, 6, 0x05, 4, 0]) + args("-ab", "--alpha=1", "-x"),
        b"\x01\x03" + bytes([0x0F, 0, 3, 0x04, 1, 0, 0x09, 9, 9]) + args("-aval", "--list", "x", "-b"),
    ],
    "run_options": [
        args("--list"),
        args("--help"),
        args("--help", "--bogus"),
        args("-h", "--help"),
        args("--ignored", "--include-ignored"),
        args("--test-threads", "0"),
        args("--test-threads=+4"),
        args("--test-threads", "-1"),
        args("--test-threads="),
        args("--test-threads", "99999999999999999999"),
        args("--format", "json"),
        args("-Z", "unstable-options", "--format", "junit", env(0, "1")),
        args("-Zunstable-options", env(0, "")),
        args("-Z", "other", env(0, "1")),
        args("-q", "--format", "pretty"),
        args("--shuffle", "--fail-fast"),
        args("--logfile", "out.txt"),
        args("--nocapture", "--no-capture"),
        args("--nocapture", "--nocapture"),
        args(env(1, "0")),
        args(env(1, "false")),
        args("--color", "purple"),
        args("--color=always", "--show-output", "--exact", "a", "b"),
        args("-Z", "unstable-options", "--report-time", env(0, "1"), env(4, "100,100"), env(5, "1,2")),
        args("-Z", "unstable-options", "--ensure-time", env(0, "1"), env(6, "500,2000")),
        args("-Z", "unstable-options", "--shuffle-seed", "+42", env(0, "1")),
        args("-Z", "unstable-options", env(0, "1"), env(2, "yes"), env(3, "7")),
        args("-Z", "unstable-options", "--shuffle-seed", "18446744073709551616", env(0, "1")),
        args("--bench", "--test", "--skip", "x", "--", "--list"),
        args("--exclude-should-panic", "--force-run-in-process"),
        args("-Z", "unstable-options", "--report-time", env(0, "1"), env(4, "500")),
        args("-Z", "unstable-options", "--report-time", env(0, "1"), env(5, "200,100")),
        args("-Z", "unstable-options", "--ensure-time", env(0, "1"), env(6, "1,2,3")),
        args("-Z", "unstable-options", env(0, "1"), env(3, "abc")),
        args(env(7, "0")),
        args(env(7, "abc")),
        args(env(7, "+16")),
    ],
    "json_text": [
        b"hello",
        b"",
        b"tab\tvt\x0b esc\x1b[31m del\x7f nul\x00 quote\" backslash\\ slash/",
        b"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        b"\xff",
        # The Unicode Standard's example of maximal subparts.
        b"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
        b"\xc0\xaf\xe0\x80\xbf\xf0\x81\x82\x41",
        b"\xed\xa0\x80\xed\xbf\xbf\xed\xaf\x41",
        b"\xf4\x91\x92\x93\xff\x41\x80\xbf\x42",
        b"\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41",
        bytes(range(0, 0x80)),
    ],
    "format_seconds": [
        struct.pack("<Q", 0) + b"\0",
        struct.pack("<Q", 2_000_000_000) + b"\x01",
        struct.pack("<Q", 1_500_000_000) + b"\x01",
        struct.pack("<Q", 12_005_000_000) + b"\x02",
        struct.pack("<Q", 250_000) + b"\x01",
        struct.pack("<Q", 1) + b"\x01",
        struct.pack("<Q", 123_456_789) + b"\x01",
        struct.pack("<Q", 2**63 - 1) + b"\0",
        struct.pack("<d", 1e22) + b"\0",
        struct.pack("<d", 5e-324) + b"\0",
        struct.pack("<d", 1.7976931348623157e308) + b"\0",
        struct.pack("<d", 0.1) + b"\0",
    ],
    "xml": [
        b"hello",
        b"a\nb\n",
        b"a\n\nb",
        b"x]]>y",
        b"<?xml",
        b"\x1b[31mred\x1b[0m",
        b"nul\x00 vt\x0b ff\x0c tab\t cr\r lf\n",
        b"\xef\xbf\xbe\xef\xbf\xbf\xff",
        b"a & b < c > d \" e ' f",
        b"]]]]>>]]><?<??>",
        b"<![CDATA[\nx",
        b"a<![CDATA[\n\n]]>\n<![CDATA[]]>",
        b"\n",
        b"",
    ],
    "writers": [
        # flags: outcome in bits 0-2 (0 pass, 1 fail, 2 fail with message,
        # 3 time limit, 4 ignored), 8 show output, 16 timed, 32/64 kind.
        bytes([1, 0, 0]) + struct.pack("<I", 1500) + b"tests::a\0\0line one\n",
        bytes([2 | 16, 0x80 | 3, 1]) + struct.pack("<I", 12) + b"m::b\0panic did not contain\n`x`\0x]]>y<?z\n",
        bytes([8, 0x80 | 1, 2]) + struct.pack("<I", 0) + b"root_test\0\0<?xml\x1b[31m\x00\xff\r\n",
        bytes([3 | 16, 5, 0]) + struct.pack("<I", 99999) + b"a::b::c\0\0timed out output",
        bytes([4, 0, 0]) + struct.pack("<I", 0) + b"ignored::t\0\0",
        bytes([1 | 64, 0x80 | 2, 3]) + struct.pack("<I", 7) + b"file.rs - item (line 3)\0\0\n\n]]]]>",
        bytes([2 | 32, 0, 0]) + struct.pack("<I", 7) + b"integ\"q\\\0tab\there & <lt> \"q\"\0out",
        # Names and messages that are not UTF-8.
        bytes([2, 0, 0]) + struct.pack("<I", 7) + b"bad::\xff\xc3::t\xed\xa0\x80\0msg \xe2\x82\0out \xf4\x90",
        bytes([1 | 8, 0, 0]) + struct.pack("<I", 7) + b"\xc0\xaf::\x1b[1m\x0b\0\0\xfe",
    ],
    # byte 0: 0 filter (then the filter and names), 1 flags (the arguments),
    # 2 output (the value and the program).
    "gtest_flags": [
        b"\0" + args("", "S.a"),
        b"\0" + args("-", "S.a"),
        b"\0" + args(":", "S.a", ""),
        b"\0" + args("S.*-*b:*c", "S.a", "S.b", "S.c"),
        b"\0" + args("-S.a-S.b", "S.a", "S.a-S.b"),
        b"\0" + args("*Sizes*-Small/*", "Small/Sizes.ArePositive/0", "Named/Sizes.ArePositive/n10"),
        b"\0" + args("?.?*?", "a.b", "a.", "\xe9.x"),
        b"\1" + args("--gtest_filter=A.*", "--gtest_repeat=-1", "x", "--", "--gtest_brief"),
        b"\1" + args("--gtest_repeat=2147483648", "--gtest_random_seed=-1", "--gtest_bogus"),
        b"\1" + args("--gtest_color=YES", "--gtest_color=maybe", "--gtest_death_test_style=threadsafe"),
        b"\1" + args("--gtest_output", "--gtest_list_tests=0", "--gtest_", "--gtest_shuffle=f"),
        b"\1" + args("--gtest_stack_trace_depth=+7", "--gtest_random_seed=", "--gtest_repeat=-"),
        b"\2" + args("xml", "prog"),
        b"\2" + args("json:dir/", "/bin/dir/prog"),
        b"\2" + args("xml:out.xml", "p"),
        b"\2" + args("yaml:x", "p"),
        b"\2" + args("json:", "p"),
    ],
    # the arguments after the program.
    "gtest_init": [
        args("--test-threads", "1", "--data=x", "--format", "pretty", "data.txt", "--", "Custom::A"),
        args("-Z", "unstable-options", "--data=y", "--test-threads=2", "--exact", "--skip", "Custom::A"),
        args("-qx", "--test-thread", "4", "-qZ", "v", "-Zv", "--h", "--Z"),
        args("--skip", "--gtest_filter=x", "--gtest_repeat=2", "--skip"),
        args("--skip", "--", "x", "--", "--gtest_brief"),
        args("", "-", "-1", "--=x", "---x", "--exact=1", "--nocapture", "-q\xe9"),
    ],
    # pieces: variable byte (0 TEST_TOTAL_SHARDS, 1 TEST_SHARD_INDEX, 2 status
    # file, 3 XML_OUTPUT_FILE, 4 premature exit, 5 TESTBRIDGE_TEST_ONLY,
    # 6 VORN_TEST_TIMEOUT, 7 VORN_MIN_STACK) and the value.
    "environment": [
        args("\x003", "\x011"),
        args("\x00+0003", "\x01003"),
        args("\x003", "\x013"),
        args("\x000", "\x010"),
        args("\x001", "\x010"),
        args("\x00", "\x01"),
        args("\x004"),
        args("\x012"),
        args("\x0018446744073709551616", "\x010"),
        args("\x02status", "\x03out.xml", "\x04gone", "\x05a::b"),
        args("\x0630", "\x074194304"),
        args("\x060", "\x07+4096"),
        args("\x06 1", "\x070x100"),
        args("\x0618446744073709551615", "\x0718446744073709551616"),
        args("\x06\xff", "\x07\xff1"),
    ],
    # byte 0: 0 UTF-16 units, 1 UTF-32 units, 2 numbers, 3 + 4k format text
    # with k arguments.
    "values": [
        b"\0" + "héllo \U0001F600".encode("utf-16-le"),
        b"\0" + b"\x00\xd8a\x00\x00\xdc\x3d\xd8\x00\xde\"\x00\\\x00",
        b"\1" + "a\u00e9\U0010FFFF".encode("utf-32-le") + struct.pack("<II", 0xD800, 0x110000),
        b"\1" + struct.pack("<IIII", 0, 9, 0x7F, 0xFFFFFFFF),
        b"\2" + struct.pack("<d", 0.1) + b"\x00\x00",
        b"\2" + struct.pack("<d", float("nan")),
        b"\2" + struct.pack("<d", -0.0) + b"\x01\x80",
        b"\2" + struct.pack("<Q", 1) + b"\xff\x7f",
        b"\2" + struct.pack("<Q", 0xFFFFFFFFFFFFFFFF) + b"\xfe\x7f",
        b"\3" + b"{} of {{}} and }} {{",
        b"\7" + b"{}{}{}{}",
        b"\13" + b"{ } {{{}}} }{ {",
    ],
    "text": [
        b"hello",
        b"tab\t cr\r lf\n nul\x00 quote\" backslash\\ single'",
        b"\x1b\x7f\xc2\x80\xc2\xa0\xe2\x80\x8b\xcc\x81",
        b"\xff\xfe\xc3",
        b"\xe2\x80\xa8\xef\xbb\xbf\xf0\x9f\x98\x80",
    ],
}

for target, seeds in SEEDS.items():
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    for s in seeds:
        name = hashlib.sha1(s).hexdigest()[:16]
        with open(os.path.join(d, name), "wb") as f:
            f.write(s)
