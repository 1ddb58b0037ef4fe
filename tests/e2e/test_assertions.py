"""Assertions as users see them: the message and location of every kind of
failing assertion (fixture_assert_messages), and the compile-time checks of
formats and of printable values."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile

import harness
from harness import run, NOTE


def where(needle):
    """"{file}:{line}:{column}" of the first `needle` in the fixture's source."""
    return harness.fixture_position("assert_messages.cpp", needle)


def op(symbol, left, right, message=b""):
    head = b"assertion `left %s right` failed" % symbol
    if message:
        head += b": " + message
    return head + b"\n  left: " + left + b"\n right: " + right


# Test name (in namespace assert_messages), the text the failure is located at
# (a macro's first character; a function call's opening parenthesis, see
# harness.compiler_positions), and the message.
CASES = [
    (b"eq_integers", b"VORN_ASSERT_EQ(2 + 2, 5)", op(b"==", b"4", b"5")),
    (b"eq_with_message", b"VORN_ASSERT_EQ(steps * 2, 7",
     op(b"==", b"6", b"7", b"after 3 steps of two")),
    (b"ne_integers", b"VORN_ASSERT_NE(std::uint64_t{7}, 7)", op(b"!=", b"7", b"7")),
    (b"ne_with_message", b"VORN_ASSERT_NE(10, 10", op(b"!=", b"10", b"10", b"expected a change")),
    (b"lt_mixed_signedness", b"VORN_ASSERT_LT(0u, -1)", op(b"<", b"0", b"-1")),
    (b"le_floats", b"VORN_ASSERT_LE(0.1 + 0.2, 0.3)", op(b"<=", b"0.30000000000000004", b"0.3")),
    (b"gt_strings", b"VORN_ASSERT_GT(fruit",
     op(b">", b'"apple"', b'"banana"', b"apple sorts first")),
    (b"ge_enum_without_operator", b"VORN_ASSERT_GE(Level::low", op(b">=", b"0", b"2")),
    (b"eq_enum_with_operator", b"VORN_ASSERT_EQ(Color::red",
     op(b"==", b"Color::red", b"Color::blue")),
    (b"eq_streamable_type", b"VORN_ASSERT_EQ((Point", op(b"==", b"Point(1, 2)", b"Point(2, 1)")),
    (b"eq_debug_repr_member", b"VORN_ASSERT_EQ(Tagged", op(b"==", b"Tagged#1", b"Tagged#2")),
    (b"eq_c_strings_by_contents", b"VORN_ASSERT_EQ(maybe_name(false)",
     op(b"==", b"nullptr", b'""')),
    (b"eq_text_escapes", b"VORN_ASSERT_EQ(std::string_view(",
     op(b"==", b'"tab\\there"', b'"line\\nbreak \\"quoted\\""')),
    (b"eq_characters_and_bytes", b"VORN_ASSERT_EQ('a'", op(b"==", b"'a'", b"'\\''")),
    (b"eq_sequences", b"VORN_ASSERT_EQ((std::vector", op(b"==", b"[1, 2]", b"[1, 3]")),
    (b"eq_arrays_by_elements", b"VORN_ASSERT_EQ(got, want)", op(b"==", b"[1, 2, 3]", b"[1, 2, 4]")),
    (b"ne_unscoped_enum_and_unsigned", b"VORN_ASSERT_NE(at, 0u)", op(b"!=", b"0", b"0")),
    (b"eq_sequences_of_c_strings", b"VORN_ASSERT_EQ(std::vector<const char*>{first}",
     op(b"==", b'[{address} "ab"]', b'[{address} "ab"]')),
    (b"eq_atomic", b"VORN_ASSERT_EQ(hits, 3)", op(b"==", b"2", b"3")),
    (b"caught_assertion", b"VORN_ASSERT_EQ(1, 2);", op(b"==", b"1", b"2")),
    (b"eq_bools", b"VORN_ASSERT_EQ(true, false)", op(b"==", b"true", b"false")),
    (b"eq_pointers", b"VORN_ASSERT_EQ(&value", op(b"==", b"{address}", b"nullptr")),
    (b"operands_once_message_only_on_failure", b"VORN_ASSERT_EQ(next(), 3",
     op(b"==", b"2", b"3", b"calls so far: 2")),
    (b"message_with_braces", b"VORN_ASSERT_LT(2, 1", op(b"<", b"2", b"1", b"{literal} and c")),
    (b"condition", b"VORN_ASSERT(queue.empty());", b"assertion failed: queue.empty()"),
    (b"condition_with_message", b"VORN_ASSERT(queue.empty(), ",
     b"assertion failed: queue.empty(): 2 left"),
    (b"function_assert_true", b"(1 > 2)", b"assertion failed"),
    (b"function_assert_true_with_message", b"(false, vorn::format", b"assertion failed: code -4"),
    (b"function_assert_ge", b'(-5, 5u, "mixed")', op(b">=", b"-5", b"5", b"mixed")),
    (b"checked_add_overflow", b"VORN_CHECKED_ADD(top, 1)", b"attempt to add with overflow"),
    (b"fail_with_format", b"VORN_FAIL(", b"unreachable state 3 of parser"),
    (b"fail_without_message", b"VORN_FAIL();", b"explicit failure"),
    (b"function_fail", b'("given up")', b"given up"),
]


def sections(stdout):
    """Test name -> its captured output, from a pretty report's failure sections."""
    block = stdout.split(b"\nfailures:\n\n", 1)[1].split(b"\nfailures:\n    ", 1)[0]
    parts = re.split(rb"^---- (\S+) stdout ----\n", block, flags=re.M)
    # Each section ends with the empty line that separates it from the next.
    return {parts[i]: parts[i + 1][:-1] for i in range(1, len(parts), 2)}


class Messages(harness.unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report = run("fixture_assert_messages", "--test-threads=1")

    def test_exit_status_and_tally(self):
        self.assertEqual(self.report.status, 101, self.report)
        self.assertEqual(self.report.stderr, b"")
        self.assertIn(b"\ntest assert_messages::passes ... ok\n", self.report.stdout)
        self.assertIn(b"test result: FAILED. 1 passed; %d failed;" % len(CASES), self.report.stdout)

    def test_every_kind_of_failure_gives_its_message_at_the_assertion(self):
        got = sections(harness.normalise(self.report.stdout))
        names = [b"assert_messages::" + name for name, _, _ in CASES]
        self.assertEqual(sorted(got), sorted(names))
        for (name, needle, message), full in zip(CASES, names):
            with self.subTest(name=name.decode()):
                expected = b"\nthread '%s' ({tid}) panicked at %s:\n%s\n" % (full, where(needle), message)
                text = got[full]
                # The first failure of the run, alone, carries the note.
                if text.endswith(NOTE):
                    text = text[:-len(NOTE)]
                if b"{address}" in expected:
                    text = re.sub(rb"0x[0-9a-f]+", b"{address}", text)
                self.assertEqual(text, expected)
        self.assertEqual(sum(v.endswith(NOTE) for v in got.values()), 1)

    def test_one_assertion_alone_matches_its_line_in_the_full_run(self):
        r = run("fixture_assert_messages", "--exact", "assert_messages::lt_mixed_signedness")
        self.assertEqual(r.status, 101, r)
        self.assertIn(b"panicked at %s:\n%s\n%s" % (where(b"VORN_ASSERT_LT(0u, -1)"),
                                                     op(b"<", b"0", b"-1"), NOTE),
                      harness.normalise(r.stdout))


def compiler():
    for name in (os.environ.get("VORN_CXX"), os.environ.get("CXX"), "g++", "c++"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


PRELUDE = '#include <cstddef>\n#include <cstdint>\n#include <string>\n#include "vorn/test.hpp"\n'


class CompileTimeChecks(harness.unittest.TestCase):
    """Mistakes that must not compile, and mixed comparisons that must compile
    without a warning."""

    @classmethod
    def setUpClass(cls):
        cls.cxx = compiler()

    def compile_all(self, bodies, prelude=PRELUDE):
        """Compiles each body inside a function, a few at a time; a (status, stderr) for each.
        A body may also be a pair: declarations at namespace scope, then the body."""
        if self.cxx is None:
            self.skipTest("no C++ compiler on PATH")
        with tempfile.TemporaryDirectory() as tmp:
            def compile_one(numbered):
                i, body = numbered
                top, body = body if isinstance(body, tuple) else ("", body)
                path = os.path.join(tmp, "t%d.cpp" % i)
                with open(path, "w") as f:
                    f.write(prelude + top + "\nvoid probe() {\n" + body + "\n}\n")
                p = subprocess.run(
                    [self.cxx, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                     "-I", os.path.join(harness.SOURCE_DIR, "src"), path],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
                return p.returncode, p.stderr.decode("utf-8", "replace")

            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
                return list(pool.map(compile_one, enumerate(bodies)))

    def test_rejected_at_compile_time(self):
        cases = [
            ('(void)vorn::format("{} and {}", 1);', "format_placeholders_differ_from_arguments"),
            ('(void)vorn::format("none", 1);', "format_placeholders_differ_from_arguments"),
            ('(void)vorn::format("{:x}", 1);', "format_braces_are_unmatched"),
            ('(void)vorn::format("a } b");', "format_braces_are_unmatched"),
            ('vorn::println("{", 1);', "format_braces_are_unmatched"),
            ('VORN_ASSERT_EQ(1, 2, "{} {}", 3);', "format_placeholders_differ_from_arguments"),
            ('VORN_ASSERT(true, "{}");', "format_placeholders_differ_from_arguments"),
            ("struct Opaque { bool operator==(const Opaque&) const = default; };\n"
             "VORN_ASSERT_EQ(Opaque{}, Opaque{});",
             "this value cannot be shown: specialise vorn::printer<T> for it"),
            # A printer that does not make a text, or cannot be called on a
            # const value, is a mistake, not a reason to look further.
            (("struct Opaque { bool operator==(const Opaque&) const = default; };\n"
              "template <> struct vorn::printer<Opaque> { int operator()(const Opaque&) const; };\n",
              "VORN_ASSERT_EQ(Opaque{}, Opaque{});"),
             "a vorn::printer<T> specialisation needs a `std::string operator()(const T&) const`"),
            (("struct Opaque { bool operator==(const Opaque&) const = default; };\n"
              "template <> struct vorn::printer<Opaque> { std::string operator()(Opaque&); };\n",
              "(void)vorn::format(\"{}\", Opaque{});"),
             "a vorn::printer<T> specialisation needs a `std::string operator()(const T&) const`"),
            # A node that iterates over itself would be shown without end.
            (("#include <vector>\n"
              "struct Tree { std::vector<Tree> children;\n"
              "  auto begin() const { return children.begin(); }\n"
              "  auto end() const { return children.end(); }\n"
              "  bool operator==(const Tree&) const = default; };\n",
              "VORN_ASSERT_EQ(Tree{}, Tree{});"),
             "this value is a range of its own type, whose elements would be shown without end"),
            ("(void)VORN_CHECKED_ADD(true, 1);", "checked_add"),
            # Each test makes its fixture afresh, so it needs a default constructor.
            (("struct Db { explicit Db(int port); };\nVORN_TEST_F(Db, connects) {}\n", ""),
             "VORN_TEST_F: the fixture is not default-constructible"),
            (("VORN_TEST_TABLE(no_parameters, (), (), ()) {}\n", ""),
             "VORN_TEST_TABLE: the table's body needs at least one parameter"),
            # A group is named; a test that runs alone is `vorn::serial`.
            (('VORN_TEST(unnamed_group, vorn::serial("")) {}\n', ""),
             "serial_group_must_have_a_name"),
        ]
        for (body, error), (status, stderr) in zip(cases, self.compile_all([b for b, _ in cases])):
            with self.subTest(body=str(body)):
                self.assertNotEqual(status, 0, stderr)
                self.assertIn(error, stderr)

    def test_an_older_language_version_is_told_in_one_error(self):
        if self.cxx is None:
            self.skipTest("no C++ compiler on PATH")
        src = os.path.join(harness.SOURCE_DIR, "src")
        headers = [
            ("vorn/test.hpp", "vorn's headers need C++20: compile with -std=c++20 (or later)"),
            ("vorn/test_entry.hpp", "vorn's headers need C++20: compile with -std=c++20 (or later)"),
            ("gtest/gtest.h", "vorn's gtest/gtest.h needs C++20: compile with -std=c++20 (or later)"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for header, message in headers:
                for std in ("c++14", "c++17"):
                    with self.subTest(header=header, std=std):
                        path = os.path.join(tmp, "old.cpp")
                        with open(path, "w") as f:
                            f.write("#include <%s>\n" % header)
                        p = subprocess.run(
                            [self.cxx, "-std=" + std, "-fsyntax-only", "-Wall", "-Wextra", "-I", src,
                             "-I", os.path.join(src, "compat", "gtest", "include"), path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
                        stderr = p.stderr.decode("utf-8", "replace")
                        self.assertNotEqual(p.returncode, 0)
                        errors = [l for l in stderr.splitlines() if "error:" in l]
                        self.assertEqual(len(errors), 1, stderr[:3000])
                        self.assertIn(message, errors[0])

    def test_misused_checks_exceptions_floats_and_skips_do_not_compile(self):
        throws = ("exception type (not a reference, an array, or the type of a raised failure"
                  " or of a skip)")
        cases = [
            ('VORN_CHECK_EQ(1, 2, "{} {}", 3);', "format_placeholders_differ_from_arguments"),
            ('VORN_CHECK(true, "{");', "format_braces_are_unmatched"),
            ('VORN_CHECK_NEAR(1.0, 2.0, 0.5, "{}");', "format_placeholders_differ_from_arguments"),
            ('VORN_ASSERT_THROWS((void)0, int, "{}");', "format_placeholders_differ_from_arguments"),
            ('VORN_SKIP("{} of {}", 1);', "format_placeholders_differ_from_arguments"),
            ("struct Opaque { bool operator==(const Opaque&) const = default; };\n"
             "VORN_CHECK_EQ(Opaque{}, Opaque{});", "this value cannot be shown"),
            ('VORN_ASSERT_NEAR(std::string("a"), std::string("b"), 1);', "compare numbers"),
            ("VORN_CHECK_NEAR(true, false, 1);", "compare numbers"),
            ("VORN_ASSERT_FLOAT_EQ(1, 2);", "compare a float or a double"),
            ("VORN_ASSERT_FLOAT_EQ(1.0L, 1.0L);", "compare a float or a double"),
            ("VORN_CHECK_FLOAT_EQ(1.0, true);", "compare a float or a double"),
            ("VORN_ASSERT_THROWS((void)0, vorn::rt::Failure);", throws),
            ("VORN_CHECK_THROWS((void)0, vorn::rt::Skip);", throws),
            ("VORN_ASSERT_THROWS((void)0, int&);", throws),
            ("VORN_ASSERT_THROWS_WITH((void)0, 42);", "expect a text"),
            ('VORN_ASSERT_CONTAINS(42, "4");', "expect two texts"),
            ('VORN_CHECK_STARTS_WITH(std::string("a"), \'a\');', "expect two texts"),
            ('VORN_CHECK_ENDS_WITH("ab", "b", "{}");', "format_placeholders_differ_from_arguments"),
            # A matcher that does not take the value's type, a plain value of
            # another type, and a message that does not fit its format.
            (("#include <vorn/matchers.hpp>\n", 'VORN_ASSERT_THAT(42, vorn::contains_text("4"));'),
             "the matcher does not take values of this type"),
            (("#include <vorn/matchers.hpp>\n", 'VORN_CHECK_THAT(std::string("a"), 1);'),
             "the matcher does not take values of this type"),
            (("#include <vorn/matchers.hpp>\n", "VORN_ASSERT_THAT(3, vorn::elements_are(3));"),
             "the matcher does not take values of this type"),
            (("#include <vorn/matchers.hpp>\n", 'VORN_ASSERT_THAT(1, 1, "{}");'),
             "format_placeholders_differ_from_arguments"),
            ('VORN_SECTION("{} of {}", 1) {}', "format_placeholders_differ_from_arguments"),
            ('VORN_SECTION("a } b") {}', "format_braces_are_unmatched"),
            ("VORN_SECTION() {}", "VORN_SECTION needs a name"),
        ]
        for (body, error), (status, stderr) in zip(cases, self.compile_all([b for b, _ in cases])):
            with self.subTest(body=str(body)):
                self.assertNotEqual(status, 0, stderr)
                self.assertIn(error, stderr)

    def test_checks_exceptions_floats_and_skips_compile_cleanly(self):
        body = """
            const int minus = -1; const unsigned big = 4000000000u; const float f = 0.5f;
            const double d = 0.5; const std::uint8_t byte = 7;
            VORN_CHECK(minus < 0); VORN_CHECK(big > 0, "{}", big); VORN_CHECK_LT(minus, big);
            VORN_CHECK_EQ(byte, 7u); VORN_CHECK_NE("a", std::string("b")); VORN_CHECK_GE(d, f);
            VORN_ASSERT_NEAR(f, d, 0.1); VORN_CHECK_NEAR(minus, big, 1u); VORN_CHECK_NEAR(byte, 7, 0);
            VORN_ASSERT_NEAR(1.0L, d, f, "{}", 1); VORN_ASSERT_FLOAT_EQ(f, 0.5);
            VORN_CHECK_FLOAT_EQ(d, 1); VORN_ASSERT_FLOAT_EQ(byte, f);
            VORN_ASSERT_THROWS(throw 1, int); VORN_CHECK_THROWS(throw 1, const int, "{}", 2);
            VORN_ASSERT_THROWS_WITH(throw 1, "x"); VORN_CHECK_THROWS_WITH(throw 1, std::string("x"));
            VORN_ASSERT_NO_THROW(minus + 1); VORN_CHECK_NO_THROW((void)0, "{}", "why");
            if (minus > 0) VORN_SKIP(); else if (big == 0) VORN_SKIP("{}", big);
            if (d > 1) vorn::skip("reason");
            const char text[] = "ab"; VORN_ASSERT_CONTAINS(std::string("abc"), text);
            VORN_CHECK_STARTS_WITH(text, "a", "{}", big); VORN_ASSERT_ENDS_WITH(&text[0], "b");
        """
        [(status, stderr)] = self.compile_all([body])
        self.assertEqual(status, 0, stderr)

    def test_mixed_comparisons_and_formats_compile_cleanly(self):
        body = """
            const int minus = -1; const unsigned big = 4000000000u; const std::size_t size = 3;
            const short s = -2; const unsigned long long ull = 5; const char c = 'x';
            const std::uint8_t byte = 7; const bool flag = true;
            VORN_ASSERT_LT(minus, big); VORN_ASSERT_GT(big, minus); VORN_ASSERT_EQ(size, 3);
            VORN_ASSERT_NE(s, ull); VORN_ASSERT_LE(s, size, "{} {}", s, size);
            VORN_ASSERT_GE(c, byte); VORN_ASSERT_EQ(byte, 7u); VORN_ASSERT_EQ(flag, true);
            VORN_ASSERT_EQ(1.5, 1.5f); VORN_ASSERT_LT(minus, 0.5);
            VORN_ASSERT_EQ("text", std::string("text")); VORN_ASSERT_EQ("a", "a");
            vorn::assert_lt(minus, big); vorn::assert_true(size > 0, vorn::format("{}", size));
            (void)VORN_CHECKED_SUB(size, 1); (void)VORN_CHECKED_MUL(byte, minus);
            (void)VORN_CHECKED_REM(s, 2u); (void)VORN_CHECKED_POW(minus, size);
            vorn::print("{}{}{}\\n", c, byte, flag); vorn::eprintln();
            volatile int vi = 1; volatile char vc = 'v'; VORN_ASSERT_EQ(vi, 1u); VORN_ASSERT_EQ(vc, 'v');
            (void)vorn::format("{}{}", vi, vc); const char* none = nullptr; VORN_ASSERT_EQ(none, nullptr);
            enum Offset { before = -1, at = 0 }; VORN_ASSERT_LT(before, 0u); VORN_CHECK_NE(at, 1u);
            VORN_ASSERT_GE(4294967295u, before); vorn::assert_ne(before, 4294967295u);
            const int a[2] = {1, 2}; const int b[2] = {1, 2}; const std::uint8_t bytes[2] = {1, 3};
            VORN_ASSERT_EQ(a, b); VORN_CHECK_LE(a, b); VORN_ASSERT_NE(a, bytes); vorn::assert_eq(b, a);
            const volatile char* shared = nullptr; volatile char line[2] = {'a', 0};
            VORN_ASSERT_EQ(shared, nullptr); VORN_CHECK_NE(line, shared); vorn::println("{} {}", shared, line);
            __extension__ __int128 wide = -1; VORN_ASSERT_LT(wide, 0); vorn::println("{}", wide);
        """
        [(status, stderr)] = self.compile_all([body])
        self.assertEqual(status, 0, stderr)

    def test_the_longest_table_and_type_list_compile(self):
        rows = ", ".join("(%d)" % i for i in range(405))
        top = ("VORN_TEST_TABLE(rows, (int x), %s, vorn::integration) { VORN_ASSERT_GE(x, 0); }\n"
               "template <class T> struct Tag {};\n" % rows)
        # Distinct types, named by their position in the list.
        top += "VORN_TEST_TYPES(types, (%s)) {}\n" % ", ".join("(Tag<char[%d]>)" % (i + 1)
                                                                for i in range(406))
        [(status, stderr)] = self.compile_all([(top, "")])
        self.assertEqual(status, 0, stderr[:2000])

    def test_every_macro_compiles_in_a_file_that_includes_only_our_header(self):
        # Messages are built without std::string, so a test file needs none of
        # the standard headers for its assertions, checks, skips and prints.
        top = """
            enum class Colour { red };
            VORN_TEST(a_test, vorn::ignore("why")) { VORN_ASSERT_EQ(1, 1, "{} {}", 'c', 2.5); }
            vorn::TestResult hand_made() { return vorn::TestResult::failure("no"); }
        """
        body = """
            const char* text = "a"; const char array[] = "b"; int n = 3; unsigned u = 4; double d = 0.5;
            VORN_ASSERT(n > 0); VORN_ASSERT(n > 0, "{} {}", n, text); VORN_ASSERT_EQ(text, "a");
            VORN_ASSERT_NE(array, text, "{}", array); VORN_ASSERT_LT(-1, u); VORN_ASSERT_GE(d, n, "{}", d);
            VORN_ASSERT_EQ(Colour::red, Colour::red); VORN_ASSERT_EQ(&n, &n); VORN_ASSERT_EQ(nullptr, nullptr);
            VORN_CHECK(n == 3, "{}", u); VORN_CHECK_EQ(n, 3); VORN_CHECK_LE(text, array, "{}", true);
            VORN_ASSERT_NEAR(d, 0.6, 0.2, "{}", 1); VORN_CHECK_FLOAT_EQ(d, 0.5f);
            VORN_ASSERT_THROWS(throw 1, int, "{}", 2); VORN_CHECK_THROWS_WITH(throw 1, "x");
            VORN_ASSERT_NO_THROW(n + 1, "{}", n); vorn::assert_eq(n, 3, "plain");
            vorn::assert_true(n == 3); vorn::println("{} {}", n, text); vorn::eprint("{}", d);
            if (n > 3) VORN_SKIP("{} left", n);
            if (n > 4) VORN_SKIP();
            if (n > 5) VORN_FAIL("{}", n);
            if (n > 6) vorn::fail("stop");
            if (n > 7) vorn::skip("later");
            (void)vorn::checked_add(n, 1); (void)hand_made().ok();
        """
        [(status, stderr)] = self.compile_all([(top, body)], prelude='#include "vorn/test.hpp"\n')
        self.assertEqual(status, 0, stderr)

    def test_standard_types_without_their_stream_operators_header(self):
        # None of these includes <ostream>, whose operator<< of a bitset needs
        # it; an atomic is compared and shown as the value it holds, read once.
        cases = [
            ("#include <bitset>\n",
             "VORN_ASSERT_EQ(std::bitset<4>(5), std::bitset<4>(5)); vorn::println(\"{}\", std::bitset<2>(1));"),
            ("#include <atomic>\n",
             "std::atomic<unsigned> hits{1}; VORN_ASSERT_GT(hits, -1); VORN_CHECK_EQ(hits, 1);"
             " vorn::assert_ne(hits, 2u); std::atomic<bool> done{true}; VORN_ASSERT_EQ(done, true);"),
            ("#include <functional>\n",
             "int n = 1; VORN_ASSERT_EQ(std::ref(n), 1); VORN_CHECK_EQ(std::cref(n), std::ref(n));"),
            ("#include <chrono>\n",
             "VORN_ASSERT_EQ(std::chrono::steady_clock::time_point(), std::chrono::steady_clock::time_point());"),
            ("#include <tuple>\n", "VORN_ASSERT_EQ(std::tuple<>(), std::tuple<>());"),
        ]
        for (top, body), (status, stderr) in zip(cases, self.compile_all(cases)):
            with self.subTest(header=top.strip()):
                self.assertEqual(status, 0, stderr[:3000])

    def test_standard_types_print_when_their_headers_come_after_ours(self):
        top = "".join("#include <%s>\n" % h for h in (
            "chrono", "filesystem", "map", "memory", "optional", "set", "system_error", "tuple",
            "variant"))
        body = """
            VORN_ASSERT_EQ(std::optional<int>(1), 1); VORN_ASSERT_NE((std::variant<int, char>('a')), (std::variant<int, char>(0)));
            VORN_ASSERT_EQ(std::make_tuple(1, 'a'), std::make_tuple(1, 'a'));
            VORN_ASSERT_EQ((std::map<int, int>{}), (std::map<int, int>{}));
            VORN_ASSERT_EQ(std::set<int>{}, std::set<int>{});
            VORN_ASSERT_LT(std::chrono::milliseconds(1), std::chrono::seconds(1));
            VORN_ASSERT_EQ(std::filesystem::path("a"), std::filesystem::path("a"));
            VORN_ASSERT_EQ(std::unique_ptr<int>(), nullptr); VORN_ASSERT_EQ(std::shared_ptr<int>(), nullptr);
            VORN_ASSERT_EQ(std::byte{1}, std::byte{1}); VORN_ASSERT_EQ(std::error_code(), std::error_code());
            vorn::println("{} {} {}", std::optional<int>(), std::chrono::hours(1), std::filesystem::path("p"));
        """
        [(status, stderr)] = self.compile_all([(top, body)])
        self.assertEqual(status, 0, stderr)


if __name__ == "__main__":
    harness.main()
