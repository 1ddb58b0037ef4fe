"""Reports and build homes as the tools that consume them see them.

A JUnit document read by strict XML readers (xml.etree, xml.dom.minidom, and
xmllint when it is installed) gives back the text the tests wrote, as far as
XML can carry it; JSON lines parse one by one with json.loads. CTest, given
the tests that vorn_discover_tests registers, reports what really ran. The
installed headers compile in strict consumers, and where a build setting is
not supported the compiler says so in one line.
"""

import concurrent.futures
import json
import os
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
GTEST_SKIPS = "fixture_gtest_tools_skips"
SERIAL = "fixture_run_serial"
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


class TempDir(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vorn-tools-")
        self.addCleanup(shutil.rmtree, self.tmp, True)


class DiscoveredUnderCTest(TempDir):
    """vorn_discover_tests over built executables (PRE_TEST: the listing runs
    when ctest starts), with CTest's own JUnit report as the verdicts."""

    def project(self, executables, extra_args=""):
        """Configures a project that discovers each (target, fixture); its build directory."""
        project = os.path.join(self.tmp, "project")
        module = os.path.join(harness.SOURCE_DIR, "cmake", "vornDiscoverTests.cmake")
        os.makedirs(project)
        lines = ["cmake_minimum_required(VERSION 3.20)", "project(discovered NONE)",
                 "enable_testing()", "include([==[%s]==])" % module]
        for target, fixture in executables:
            lines += ["add_executable(%s IMPORTED)" % target,
                      "set_target_properties(%s PROPERTIES IMPORTED_LOCATION [==[%s]==])"
                      % (target, os.path.abspath(harness.exe(fixture))),
                      "vorn_discover_tests(%s DISCOVERY_MODE PRE_TEST%s)" % (target, extra_args)]
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        build = os.path.join(self.tmp, "build")
        subprocess.run([shutil.which("cmake") or "cmake", "-S", project, "-B", build], check=True,
                       env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return build

    @staticmethod
    def env():
        return {k: v for k, v in os.environ.items() if k not in harness._OWN_VARIABLES}

    def ctest(self, build, *args):
        """{test name: "passed" | "failed" | "skipped" | "disabled"} from CTest's JUnit report."""
        report = os.path.join(self.tmp, "ctest.xml")
        p = subprocess.run([shutil.which("ctest") or "ctest", "--test-dir", build, "-j4",
                            "--output-junit", report, *args], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        out = p.stdout.decode("utf-8", "replace")
        verdicts = {}
        for case in ET.parse(report).getroot().iter("testcase"):
            if case.find("failure") is not None:
                verdict = "failed"
            elif case.get("status") == "disabled":
                verdict = "disabled"
            elif case.find("skipped") is not None:
                verdict = "skipped"
            else:
                verdict = "passed"
            verdicts[case.get("name")] = verdict
        return verdicts, out

    def test_a_name_that_selects_no_test_is_no_pass(self):
        # Names that are not UTF-8 are listed with U+FFFD, and the listed
        # name then selects nothing: a run of no test, which used to pass,
        # even for the tests that fail when they run.
        verdicts, out = self.ctest(self.project([("names", NAMES)]), "--output-on-failure")
        self.assertEqual(verdicts, {
            "names::stray \ufffd byte": "failed",
            "names::truncated \ufffd": "failed",
            "names::overlong \ufffd\ufffd and \ufffd\ufffd\ufffd": "failed",
            "names::expected \ufffd": "failed",
            "names::ignored": "disabled",
        }, out)
        self.assertIn("running 0 tests", out)

    def test_benchmarks_pass_when_run_as_tests_and_when_measured(self):
        # Measuring benchmarks (--bench), a run reports its tests ignored.
        for extra, plain in (("", "passed"), (" EXTRA_ARGS --bench", "skipped")):
            with self.subTest(extra=extra):
                build = self.project([("bench", BENCH)], extra)
                verdicts, out = self.ctest(build)
                self.assertEqual(verdicts, {"b::short_one": "passed",
                                            "b::a_longer_benchmark": "passed",
                                            "b::plain": plain}, out)
                shutil.rmtree(self.tmp)
                os.makedirs(self.tmp)

    def test_a_googletest_style_skip_is_skipped(self):
        for extra in ("", " EXTRA_ARGS -q"):
            with self.subTest(extra=extra):
                verdicts, out = self.ctest(self.project([("cart", GTEST_SKIPS)], extra))
                self.assertEqual(verdicts, {"Cart::Passes": "passed", "Cart::Skips": "skipped",
                                            "Cart::Fails": "failed"}, out)
                shutil.rmtree(self.tmp)
                os.makedirs(self.tmp)

    def test_every_one_of_many_tests_is_registered_once(self):
        build = self.project([("many", MANY)])
        p = subprocess.run([shutil.which("ctest") or "ctest", "--test-dir", build,
                            "--show-only=json-v1"], env=self.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=True)
        tests = json.loads(p.stdout)["tests"]
        names = [t["name"] for t in tests]
        self.assertEqual(sorted(names), sorted("tools_many::t%d" % i for i in range(3000)))
        self.assertEqual(tests[0]["command"][1:], ["--exact", "--", tests[0]["name"]])
        verdicts, out = self.ctest(build, "-R", "^tools_many::t(0|1234|2999)$")
        self.assertEqual(verdicts, {"tools_many::t0": "passed", "tools_many::t1234": "passed",
                                    "tools_many::t2999": "passed"}, out)


    def test_serial_tests_run_serial_or_hold_their_group_lock(self):
        # ctest runs every test in a process of its own, so it is ctest that
        # keeps them apart: RUN_SERIAL for a test that runs alone, the
        # group's RESOURCE_LOCK for one of a group; the others get neither.
        build = self.project([("serial", SERIAL)])
        p = subprocess.run([shutil.which("ctest") or "ctest", "--test-dir", build,
                            "--show-only=json-v1"], env=self.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=True)
        found = {}
        for t in json.loads(p.stdout)["tests"]:
            props = {q["name"]: q["value"] for q in t.get("properties", [])}
            found[t["name"]] = (props.get("RUN_SERIAL", False), props.get("RESOURCE_LOCK"))
        alone = {"serial::g_alone", "serial::j_ignored_alone", "serial::m_alone_types::int",
                 "serial::m_alone_types::long", "serial::n_fixture::alone", "stuck::a_alone"}
        db = {"serial::h_db_1", "serial::h_db_2", "serial::h_db_3", "serial::l_db_rows::0",
              "serial::l_db_rows::1"}
        files = {"serial::h_files_1", "serial::h_files_2"}
        self.assertEqual(len(found), 22, found)
        for name, (run_serial, lock) in found.items():
            with self.subTest(name=name):
                if name in alone:
                    self.assertEqual((run_serial, lock), (True, None))
                elif name in db or name in files:
                    self.assertEqual((run_serial, lock), (False, ["db" if name in db else "files"]))
                else:
                    self.assertEqual((run_serial, lock), (False, None))
        verdicts, out = self.ctest(build, "-E", "^stuck::")
        self.assertEqual(sorted(verdicts), sorted(n for n in found if not n.startswith("stuck::")))
        self.assertEqual({n: v for n, v in verdicts.items() if v != "passed"},
                         {"serial::j_ignored_alone": "disabled"}, out)


class DiscoveryFromElsewhere(TempDir):
    """A listing after the build can only be set up where the target is
    built; elsewhere the call says what to do instead."""

    def configure(self, files):
        project = os.path.join(self.tmp, "project")
        for name, text in files.items():
            path = os.path.join(project, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([shutil.which("cmake") or "cmake", "-S", project, "-B",
                            os.path.join(self.tmp, "build")],
                           env=DiscoveredUnderCTest.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        # CMake wraps its messages: compare them as one line.
        return p.returncode, " ".join(p.stdout.decode("utf-8", "replace").split())

    def top(self, languages, body):
        module = os.path.join(harness.SOURCE_DIR, "cmake", "vornDiscoverTests.cmake")
        return ("cmake_minimum_required(VERSION 3.20)\nproject(elsewhere %s)\nenable_testing()\n"
                "include([==[%s]==])\n%s" % (languages, module, body))

    def test_an_imported_executable_needs_the_listing_when_ctest_starts(self):
        status, out = self.configure({"CMakeLists.txt": self.top("NONE", (
            "add_executable(shop_tests IMPORTED)\n"
            "set_target_properties(shop_tests PROPERTIES IMPORTED_LOCATION /bin/true)\n"
            "vorn_discover_tests(shop_tests)\n"))})
        self.assertNotEqual(status, 0, out)
        self.assertIn("vorn_discover_tests: 'shop_tests' is imported, so it is not built here and "
                      "cannot be listed after its build: give DISCOVERY_MODE PRE_TEST to list it "
                      "when ctest starts", out)

    def test_a_target_of_another_directory(self):
        files = {"app/CMakeLists.txt": "add_executable(shop_tests shop_tests.cpp)\n",
                 "app/shop_tests.cpp": "int main() {}\n",
                 "tests/CMakeLists.txt": "vorn_discover_tests(shop_tests)\n"}
        files["CMakeLists.txt"] = self.top("CXX", "add_subdirectory(app)\nadd_subdirectory(tests)\n")
        status, out = self.configure(files)
        self.assertNotEqual(status, 0, out)
        self.assertIn("vorn_discover_tests: 'shop_tests' is created in %s, and its tests can be "
                      "listed after its build (DISCOVERY_MODE POST_BUILD, the default) only from "
                      "there: call vorn_discover_tests in that directory, or give DISCOVERY_MODE "
                      "PRE_TEST to list them when ctest starts"
                      % os.path.join(self.tmp, "project", "app"), out)
        shutil.rmtree(os.path.join(self.tmp, "build"))
        files["tests/CMakeLists.txt"] = "vorn_discover_tests(shop_tests DISCOVERY_MODE PRE_TEST)\n"
        self.assertEqual(self.configure(files)[0], 0)


def compiler():
    for name in (os.environ.get("VORN_CXX"), os.environ.get("CXX"), "g++", "c++"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


NATIVE = r"""
#include <map>
#include <string>
#include <vorn/test.hpp>
namespace shop {
VORN_TEST(adds) { VORN_ASSERT_EQ(1 + 1, 2); VORN_CHECK(true); }
VORN_TEST(skips) { VORN_SKIP("why {}", 3); }
VORN_TEST_TABLE(rows, (int a, int b), (1, 1), (2, 2)) { VORN_ASSERT_EQ(a, b); }
VORN_TEST_TYPES(types, (int, std::string, (std::map<int, int>))) { TestType t{}; (void)t; }
struct Cart { int items = 1; };
VORN_TEST_F(Cart, has_one) { VORN_ASSERT_EQ(items, 1); }
VORN_BENCH(measures) { bencher.iter([] { return 1; }); }
VORN_TEST(numbers) { VORN_ASSERT_NEAR(1.0, 1.0, 0.1); VORN_ASSERT_FLOAT_EQ(1.0f, 1.0f); }
VORN_TEST(contexts) {
  const int row = 2;
  VORN_CONTEXT("row {} of {}", row, std::string("rows"));
  VORN_CONTEXT("plain");
  VORN_CHECK(row == 2);
}
VORN_TEST(sections) {
  int n = 0;
  VORN_SECTION("plain") { ++n; }
  for (int i = 0; i < 2; ++i) {
    VORN_SECTION("row {} of {}", i, std::string("rows")) {
      VORN_SECTION("inner") { ++n; }
    }
  }
  VORN_CHECK(n >= 0);
}
VORN_TEST(texts) {
  const std::string pie = "apple pie";
  const char* text = "apple pie";
  const char array[] = "apple";
  VORN_ASSERT_CONTAINS(pie, "le p");
  VORN_ASSERT_STARTS_WITH(text, array, "row {}", 1);
  VORN_ASSERT_ENDS_WITH(array, pie.substr(7));
  VORN_CHECK_CONTAINS(text, pie);
  VORN_CHECK_STARTS_WITH("apple", "", "row {} of {}", 2, pie);
  VORN_CHECK_ENDS_WITH(pie, text);
}
}  // namespace shop
"""

THROWS = r"""
namespace shop {
VORN_TEST(throws) { VORN_ASSERT_THROWS(throw 1, int); }
}  // namespace shop
"""

# Conditions of every kind: a bool (whose cast would be useless), a
# bit-field, a class with an explicit and non-const conversion, a temporary;
# and comparisons, which are taken apart to show their values, beside every
# other shape a condition may have at its top level.
CONDITIONS = r"""
#include <compare>
#include <memory>
namespace shop {
struct Flags { unsigned on : 1; unsigned level : 3; };
struct Open { explicit operator bool() { return true; } };
struct Box { int x; };
struct OnlyEqual { int v; bool operator==(const OnlyEqual&) const = default; };
struct Version { int major; auto operator<=>(const Version&) const = default; };
struct Token {
  int id;
  explicit Token(int i) : id(i) {}
  Token(Token&&) = default;
  bool operator==(const Token& o) const { return id == o.id; }
};
inline int twice(int v) { return 2 * v; }
inline int one() { return 1; }
enum class Mode { off, on };
VORN_TEST(conditions) {
  const bool ready = true;
  Flags flags{1, 2};
  Open open;
  VORN_ASSERT(ready);
  VORN_ASSERT(flags.on, "flag {}", 1);
  VORN_CHECK(open);
  VORN_CHECK(Open{});
  int x = 0;
  const unsigned mask = 3;
  const Box* box = nullptr;
  const std::unique_ptr<int> none;
  const int minus_one = -1;
  VORN_ASSERT(twice(2) == 4);
  VORN_ASSERT(twice(2) + 1 != 4, "with {}", 1);
  VORN_CHECK(twice(1) < 3);
  VORN_CHECK(twice(1) <= 2);
  VORN_CHECK(twice(2) > 3);
  VORN_CHECK(twice(2) >= 4);
  VORN_ASSERT(flags.level == 2u);
  VORN_ASSERT(!box || box->x == 1);
  VORN_ASSERT(box == nullptr && none == nullptr);
  VORN_ASSERT(nullptr == box);
  VORN_ASSERT(!(x == 1));
  VORN_ASSERT((x == 0));
  VORN_ASSERT(mask & 1u);
  VORN_ASSERT(x = 3);
  VORN_ASSERT(x == 3 ? ready : !ready);
  VORN_ASSERT(minus_one < 0);
  VORN_ASSERT(OnlyEqual{1} != OnlyEqual{2});
  VORN_ASSERT(Version{1} < Version{2});
  VORN_ASSERT(Token(1) == Token(1));
  int (*const pick)() = &one;
  VORN_ASSERT(pick == one);
  VORN_ASSERT(one == pick);
  int Box::*const member = &Box::x;
  VORN_ASSERT(member == &Box::x);
  VORN_ASSERT([] { return 1; }() == 1);
  VORN_ASSERT(Mode::on != Mode::off);
  volatile int level = 2;
  VORN_CHECK(level == 2);
}
}  // namespace shop
"""

# The matchers' header, with a matcher of one's own and a named one.
MATCHERS = r"""
#include <atomic>
#include <memory>
#include <optional>
#include <vector>
#include <vorn/matchers.hpp>
namespace shop {
struct Even {
  bool matches(int v) const { return v % 2 == 0; }
  void describe(std::string& out) const { out += "is even"; }
};
VORN_MATCHER(is_small, "is small") { return arg < 10; }
VORN_TEST(matchers) {
  const std::string pie = "apple pie";
  std::atomic<int> level{2};
  VORN_ASSERT_THAT(1 + 1, 2);
  VORN_ASSERT_THAT(pie, "apple pie", "row {}", 1);
  VORN_CHECK_THAT(2u, vorn::gt(-1));
  VORN_CHECK_THAT(level, vorn::le(2));
  VORN_ASSERT_THAT(2.5, vorn::lt(3));
  VORN_ASSERT_THAT(4, Even{});
  VORN_ASSERT_THAT(4, is_small());
  VORN_ASSERT_THAT('a', vorn::anything());
  VORN_ASSERT_THAT(3, vorn::predicate("is odd", [](int v) { return v % 2 == 1; }));
  const std::vector<int> v{1, 2};
  const int a[] = {1, 2};
  VORN_ASSERT_THAT(v, vorn::elements_are(1, vorn::gt(1)));
  VORN_ASSERT_THAT(a, vorn::unordered_elements_are(2, 1));
  VORN_CHECK_THAT(v, vorn::all_of(vorn::size_is(2u), vorn::contains(1), vorn::each(vorn::lt(3)),
                                  vorn::not_(vorn::is_empty()), vorn::any_of(vorn::is_empty(), vorn::anything())));
  VORN_ASSERT_THAT(pie, vorn::all_of(vorn::contains_text("le"), vorn::starts_with("a"), vorn::ends_with(pie),
                                     vorn::matches_regex("a.*"), vorn::contains_regex("p")));
  VORN_ASSERT_THAT(1.0f, vorn::near(1, 0.5));
  VORN_ASSERT_THAT(2, vorn::near_relative(2.0f, 0.1));
  VORN_ASSERT_THAT(0.5, vorn::float_eq(0.5f));
  VORN_ASSERT_THAT(0.5, vorn::not_(vorn::is_nan()));
  const std::map<int, std::string> names{{1, "a"}};
  VORN_ASSERT_THAT(names, vorn::contains(vorn::pair(1, "a")));
  const std::optional<int> some = 3;
  const std::unique_ptr<int> p = std::make_unique<int>(3);
  VORN_ASSERT_THAT(some, vorn::has_value(3));
  VORN_ASSERT_THAT(p, vorn::pointee(3));
  VORN_ASSERT_THAT(some, vorn::has_value());
  VORN_ASSERT_THAT(v, vorn::property(&std::vector<int>::size, 2u));
  VORN_ASSERT_THAT(std::make_pair(1, 2), vorn::field(&std::pair<int, int>::second, 2));
}
}  // namespace shop
"""

GTEST = r"""
#include <gtest/gtest.h>
#include <variant>
TEST(Cart, Adds) { EXPECT_EQ(1 + 1, 2); ASSERT_TRUE(true); }
class Fixture : public ::testing::Test {};
TEST_F(Fixture, Works) { SUCCEED(); }
template <class T> class Typed : public ::testing::Test {};
using Kinds = ::testing::Types<int, char>;
TYPED_TEST_SUITE(Typed, Kinds);
TYPED_TEST(Typed, Prints) {
  std::variant<int, char> v = TypeParam{};
  EXPECT_NE(::testing::PrintToString(v), "");
}
"""

# gMock's matchers, of every kind, and one's own.
GMOCK = r"""
#include <gmock/gmock.h>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>
namespace shop {
struct Item { int count; int twice() const { return 2 * count; } };
MATCHER(IsEven, "") { return arg % 2 == 0; }
MATCHER_P(IsDivisibleBy, n, "") { return arg % n == 0; }
MATCHER_P2(InRange, lo, hi, negation ? "is outside" : "is inside") { return arg >= lo && arg <= hi; }
MATCHER_P3(Between, lo, hi, not_this, "") { return arg > lo && arg < hi && arg != not_this; }
TEST(Matchers, Hold) {
  using namespace ::testing;
  const std::vector<int> v{1, 2};
  const std::map<std::string, int> m{{"a", 1}};
  const std::optional<int> o = 2;
  const Item item{2};
  EXPECT_THAT(v, ElementsAre(1, Gt(1)));
  EXPECT_THAT(v, UnorderedElementsAre(2, _));
  EXPECT_THAT(v, AllOf(SizeIs(2u), Contains(1), Each(Lt(3)), Not(IsEmpty())));
  EXPECT_THAT(v, ElementsAreArray({1, 2}));
  EXPECT_THAT(m, Contains(Pair("a", 1)));
  EXPECT_THAT(m, ElementsAre(Key("a")));
  EXPECT_THAT(std::string("pie"), AnyOf(HasSubstr("i"), StartsWith("x"), EndsWith("e"), MatchesRegex("p.*")));
  EXPECT_THAT(0.5, AllOf(DoubleEq(0.5), DoubleNear(0.5, 0.1), Not(IsNan())));
  EXPECT_THAT(0.5f, FloatEq(0.5f));
  EXPECT_THAT(o, Optional(2));
  EXPECT_THAT(&item, Field(&Item::count, 2));
  EXPECT_THAT(item, Property(&Item::twice, Ge(4)));
  EXPECT_THAT(4u, IsEven());
  EXPECT_THAT(6, IsDivisibleBy(3));
  EXPECT_THAT(2, InRange(1, 3));
  const Matcher<int> above = Gt(1);
  ASSERT_THAT(2, above);
  EXPECT_TRUE(Value(2, Truly([](int x) { return x > 1; })));
  EXPECT_THAT(v, AllOf(IsSupersetOf({1}), IsSubsetOf({1, 2, 3}), WhenSorted(ElementsAre(1, 2)),
                       Contains(1).Times(1)));
  EXPECT_THAT(3, ResultOf([](int x) { return 2 * x; }, 6));
  EXPECT_THAT(o, Ref(o));
  const std::variant<int, std::string> held = 1;
  EXPECT_THAT(held, VariantWith<int>(1));
  EXPECT_THAT(4, Between(1, 5, 3));
  EXPECT_THAT(4, AnyOfArray({1, 4}));
  EXPECT_THAT(v, Pointwise(Lt(), std::vector<int>{2, 3}));
  EXPECT_THAT(std::vector<double>{0.5}, Pointwise(DoubleNear(0.1), {0.55}));
  EXPECT_THAT(v, UnorderedPointwise(Eq(), {2, 1}));
}
}  // namespace shop
"""

# gMock's mocks, with the spellings and qualifiers suites use.
GMOCK_MOCKS = r"""#include <gmock/gmock.h>
#include <memory>
#include <string>
namespace shop {
class Store {
 public:
  virtual ~Store();
  virtual int Get(int key) = 0;
  virtual void Put(int key, const std::string& value) = 0;
  virtual std::string Name() const = 0;
};
Store::~Store() = default;
class MockStore : public Store {
 public:
  MOCK_METHOD(int, Get, (int key), (override));
  MOCK_METHOD(void, Put, (int key, const std::string& value), (override));
  MOCK_METHOD(std::string, Name, (), (const, override));
  MOCK_METHOD1(Legacy, int(int));
  MOCK_METHOD((std::pair<int, int>), Split, (int, bool), (const, noexcept));
  MOCK_METHOD(int, Once, (), (ref(&)));
};
ACTION_P(AddTo, amount) { return arg0 + amount; }
}  // namespace shop
using shop::MockStore;
using shop::AddTo;
TEST(Mocks, Strict) {
  testing::StrictMock<MockStore> store;
  testing::Sequence s;
  int saved = 0;
  EXPECT_CALL(store, Get(testing::_)).InSequence(s).WillOnce(testing::Return(1)).WillOnce(AddTo(2))
      .WillOnce(testing::DoAll(testing::SaveArg<0>(&saved), testing::ReturnArg<0>()));
  EXPECT_CALL(store, Put(1, "x")).Times(testing::AtLeast(1)).WillRepeatedly(testing::Return());
  ON_CALL(store, Name()).WillByDefault(testing::Return("n"));
  EXPECT_CALL(store, Legacy(testing::Gt(1))).WillOnce(testing::WithArg<0>([](int k) { return k; }));
  EXPECT_CALL(store, Split).WillOnce(testing::Return(std::make_pair(1, 2)));
  EXPECT_CALL(store, Once());
  testing::NiceMock<MockStore> nice;
  testing::Mock::VerifyAndClearExpectations(&nice);
}
"""

GTEST_THROWS = r"""
TEST(Cart, Throws) { EXPECT_THROW((void)0, int); }
"""


# The strict warnings the headers meet (README "Strict warnings"): GCC's that
# real projects add to -Wall -Wextra, and Clang's -Weverything but for the
# three that no C++20 project keeps.
GCC_STRICT = ("-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion", "-Wsign-conversion",
              "-Wfloat-conversion", "-Wold-style-cast", "-Wundef", "-Wzero-as-null-pointer-constant",
              "-Wuseless-cast", "-Wdouble-promotion", "-Wnon-virtual-dtor", "-Wcast-qual",
              "-Wformat=2", "-Wmissing-declarations", "-Wredundant-decls", "-Wextra-semi",
              "-Wdeprecated", "-Wswitch-enum", "-Wfloat-equal")
CLANG_STRICT = ("-Weverything", "-Wno-c++98-compat", "-Wno-c++98-compat-pedantic", "-Wno-padded")
# What every GoogleTest suite trips under -Weverything, GoogleTest's own
# headers as well: each TEST's registration is a global constructor, and a
# fixture class with its virtual functions in the class has its vtable in
# every file.
CLANG_GTEST_STYLE = ("-Wno-global-constructors", "-Wno-weak-vtables")
# A common clang-tidy profile, less the checks that judge only the test
# file's own style (its names, literals and integer types), under which the
# realistic files' own code is clean: what it finds is what the headers'
# macros write into the file.
TIDY_CHECKS = ",".join((
    "-*", "bugprone-*", "performance-*", "modernize-*", "-modernize-use-trailing-return-type",
    "cert-*", "google-*", "-google-runtime-int", "misc-*",
    "-misc-non-private-member-variables-in-classes",
    "cppcoreguidelines-avoid-non-const-global-variables", "cppcoreguidelines-avoid-c-arrays",
    "cppcoreguidelines-pro-bounds-array-to-pointer-decay", "hicpp-avoid-c-arrays",
    "hicpp-no-array-decay"))

# A realistic test file of each kind: every macro of README's "Writing tests"
# and every kind of test and assertion of its "GoogleTest suites on vorn".
REALISTIC = (("native", "strict_user.cpp", ()),
             ("googletest-style", os.path.join("gtest", "strict_user_main.cpp"), CLANG_GTEST_STYLE))


class StrictUserFiles(unittest.TestCase):
    """The realistic test files with both compilers under the strict
    warnings, every warning an error, the headers on a plain -I path (where
    nothing keeps a compiler from reporting what they hold), optimised so
    that GCC's warnings of its optimisers run as well; and under clang-tidy.
    The build's own executables of them pass."""

    def includes(self):
        return ("-I", os.path.join(harness.SOURCE_DIR, "src"),
                "-I", os.path.join(harness.SOURCE_DIR, "src", "compat", "gtest", "include"))

    def source(self, name):
        return os.path.join(harness.SOURCE_DIR, "tests", "fixtures", name)

    def compile_all(self, jobs):
        def one(job):
            label, command = job
            p = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               timeout=600)
            return label, p.returncode, p.stderr.decode("utf-8", "replace")
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            return list(pool.map(one, jobs))

    def test_they_build_under_strict_warnings_with_gcc_and_clang(self):
        compilers = [(name, shutil.which(name)) for name in ("g++", "clang++-16")]
        missing = [name for name, path in compilers if path is None]
        if missing:
            self.skipTest("not on PATH: %s (Debian: g++, clang-16)" % ", ".join(missing))
        # Clang on the build's standard library, libc++ in that build.
        libcxx = ("-stdlib=libc++",) if os.environ.get("VORN_STDLIB") == "libc++" else ()
        jobs = []
        for name, path in compilers:
            clang = name.startswith("clang")
            for kind, source, clang_extra in REALISTIC:
                strict = CLANG_STRICT + clang_extra + libcxx if clang else GCC_STRICT
                jobs.append(((name, kind, "c++20 -O2"),
                             [path, "-std=c++20", "-O2", "-c", "-o", os.devnull, "-Werror", *strict,
                              *self.includes(), self.source(source)]))
                # C++23 as each compiler spells it, and the GNU dialect
                # (CMake's default for a target that asks for C++20).
                for std in ("-std=c++2b" if clang else "-std=c++23", "-std=gnu++20"):
                    jobs.append(((name, kind, std), [path, std, "-fsyntax-only", "-Werror", *strict,
                                                     *self.includes(), self.source(source)]))
        for label, status, err in self.compile_all(jobs):
            with self.subTest(build=label):
                self.assertEqual((status, err), (0, ""))

    def test_clang_tidy_finds_nothing_in_what_the_macros_write(self):
        tidy = next((shutil.which(n) for n in ("clang-tidy-16", "clang-tidy-14", "clang-tidy")
                     if shutil.which(n)), None)
        if tidy is None:
            self.skipTest("no clang-tidy on PATH (Debian: clang-tidy)")
        jobs = [(kind, [tidy, "--quiet", "--checks=" + TIDY_CHECKS, "--warnings-as-errors=*",
                        self.source(source), "--", "-std=c++20", *self.includes()])
                for kind, source, _ in REALISTIC]
        for label, status, err in self.compile_all(jobs):
            with self.subTest(source=label):
                # clang-tidy counts the warnings it hid in headers on stderr.
                self.assertEqual(status, 0, err)

    def test_they_pass(self):
        for fixture in ("fixture_strict_user", "fixture_gtest_strict_user_main"):
            with self.subTest(fixture=fixture):
                r = harness.run(fixture, timeout=300)
                self.assertEqual(r.status, 0, r)


class StrictConsumers(unittest.TestCase):
    """The headers as a consumer with every warning an error includes them."""

    @classmethod
    def setUpClass(cls):
        cls.cxx = compiler()

    def compile(self, source, *flags):
        if self.cxx is None:
            self.skipTest("no C++ compiler on PATH")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "consumer.cpp")
            with open(path, "w") as f:
                f.write(source)
            p = subprocess.run(
                [self.cxx, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Wpedantic",
                 "-Werror", "-I", os.path.join(harness.SOURCE_DIR, "src"),
                 "-I", os.path.join(harness.SOURCE_DIR, "src", "compat", "gtest", "include"),
                 *flags, path],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
            return p.returncode, p.stderr.decode("utf-8", "replace")

    def test_pedantic_consumers_compile_cleanly(self):
        for name, source in (("native", NATIVE + THROWS + MATCHERS),
                             ("googletest-style", GTEST + GTEST_THROWS + GMOCK + GMOCK_MOCKS)):
            for flags in ((), ("-fno-rtti",)):
                with self.subTest(source=name, flags=flags):
                    status, err = self.compile(source, *flags)
                    self.assertEqual((status, err), (0, ""))

    def test_the_strict_warnings_of_real_projects_find_nothing_in_our_headers(self):
        # The headers on a plain -I path (add_subdirectory, pkg-config from a
        # prefix of one's own, Bazel), where a compiler reports what they
        # hold; with the build's compiler and flags.
        cases = [("native", NATIVE + THROWS + CONDITIONS + MATCHERS, ()),
                 ("googletest-style", GTEST + GTEST_THROWS + GMOCK + GMOCK_MOCKS,
                  CLANG_GTEST_STYLE if harness.CLANG else ())]
        for name, source, extra in cases:
            with self.subTest(source=name):
                status, err = self.compile(source, *(CLANG_STRICT if harness.CLANG else GCC_STRICT),
                                           *extra)
                self.assertEqual((status, err), (0, ""))

    def test_clang_14_parses_test_files(self):
        # Debian 12's clang-tidy and clangd are Clang 14, which has no
        # std::source_location with libstdc++ 12.
        clang14 = shutil.which("clang++-14")
        if clang14 is None:
            self.skipTest("no clang++-14 (Debian: clang-14)")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "consumer.cpp")
            with open(path, "w") as f:
                f.write(NATIVE + THROWS + CONDITIONS + MATCHERS)
            p = subprocess.run([clang14, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra",
                                "-Werror", "-I", os.path.join(harness.SOURCE_DIR, "src"), path],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
            self.assertEqual((p.returncode, p.stderr.decode("utf-8", "replace")), (0, ""))

    def test_without_exceptions_the_native_api_says_so_first(self):
        status, err = self.compile(NATIVE, "-fno-exceptions")
        self.assertNotEqual(status, 0)
        first = next(line for line in err.splitlines() if "error" in line)
        self.assertIn("vorn's tests need C++ exceptions (a failed assertion unwinds the test "
                      "body): compile test files without -fno-exceptions", first)

    def test_without_exceptions_googletest_style_suites_build_but_their_throw_checks(self):
        # As with GoogleTest: the other assertions return from the function.
        self.assertEqual(self.compile(GTEST, "-fno-exceptions"), (0, ""))
        status, err = self.compile(GTEST + GTEST_THROWS, "-fno-exceptions")
        self.assertNotEqual(status, 0)
        self.assertIn("EXPECT_THROW and ASSERT_THROW need C++ exceptions, which this file is "
                      "built without (-fno-exceptions)", err)


if __name__ == "__main__":
    harness.main()
