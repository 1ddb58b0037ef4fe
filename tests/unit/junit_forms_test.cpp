// The text forms of the JUnit report: CDATA sections, attribute values and
// the split of a test name into class and test name.
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/runner/junit.hpp"
#include "vorn/test.hpp"

namespace junit::forms {

namespace {

using namespace std::string_view_literals;
using vorn::TestKind;
using vorn::TestRegistration;

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
    out.append(text, pos, at - pos);
    out.append(to);
    pos = at + from.size();
  }
  out.append(text, pos);
  return out;
}

// The CDATA form computed the slow, literal way: the characters XML does not
// allow first, then each replacement over the result of the one before.
std::string mended_text(const std::string& text) {
  std::string mended;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
      mended += kR;
    } else if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
      mended += kR;
      i += 2;
    } else {
      mended.push_back(text[i]);
    }
  }
  return mended;
}

std::string reference_cdata(const std::string& text) {
  std::string mended = mended_text(text);
  mended = replace_all(mended, "]]>", "]]]]><![CDATA[>");
  mended = replace_all(mended, "<?", "<]]><![CDATA[?");
  mended = replace_all(mended, "\n", "]]>&#xA;<![CDATA[");
  mended = replace_all(mended, "\r", "]]>&#xD;<![CDATA[");
  mended = replace_all(mended, "<![CDATA[]]>", "");
  return "<![CDATA[" + mended + "]]>";
}

// What an XML reader makes of CDATA sections and "&#xA;" references; empty
// when the text is anything else.
std::string read_cdata(std::string_view xml) {
  std::string text;
  while (!xml.empty()) {
    if (xml.starts_with("&#xA;") || xml.starts_with("&#xD;")) {
      text.push_back(xml[3] == 'A' ? '\n' : '\r');
      xml.remove_prefix(5);
    } else if (xml.starts_with("<![CDATA[")) {
      xml.remove_prefix(9);
      const std::size_t end = xml.find("]]>");
      if (end == std::string_view::npos) return "<malformed>";
      text.append(xml.substr(0, end));
      xml.remove_prefix(end + 3);
    } else {
      return "<malformed>";
    }
  }
  return text;
}

}  // namespace

VORN_TEST(to_cdata_examples) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"hello", "<![CDATA[hello]]>"},
      {"a\nb\n", "<![CDATA[a]]>&#xA;<![CDATA[b]]>&#xA;<![CDATA[]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"<?xml", "<![CDATA[<]]><![CDATA[?xml]]>"},
      {"", "<![CDATA[]]>"},
      {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
      {"\n\n\n", "<![CDATA[]]>&#xA;&#xA;&#xA;<![CDATA[]]>"},
      {"]]]>", "<![CDATA[]]]]]><![CDATA[>]]>"},
      {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {"<?<?", "<![CDATA[<]]><![CDATA[?<]]><![CDATA[?]]>"},
      {"]]>\n<?", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
      // Only empty sections made by the line feeds are left out, never text.
      {"x<![CDATA[\ny", "<![CDATA[x<![CDATA[]]>&#xA;<![CDATA[y]]>"},
      {"<![CDATA[\n\n", "<![CDATA[<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
      {"<![CDATA[]]>", "<![CDATA[<![CDATA[]]]]><![CDATA[>]]>"},
      // Tab, DEL, C1 controls, U+FFFD and other text stay.
      {"a\tb\x7f\xc2\x85\xef\xbf\xbd\xc3\xa9", "<![CDATA[a\tb\x7f\xc2\x85\xef\xbf\xbd\xc3\xa9]]>"},
      // A carriage return is a reference, as a line feed is, so that readers
      // do not turn it (or a carriage return and line feed) into a line feed.
      {"a\r\nb\rc", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[b]]>&#xD;<![CDATA[c]]>"},
      {"\r", "<![CDATA[]]>&#xD;<![CDATA[]]>"},
      {"\n\r\n", "<![CDATA[]]>&#xA;&#xD;&#xA;<![CDATA[]]>"},
      // Characters XML does not allow become U+FFFD.
      {"\x1b[31mred\x1b[0m", "<![CDATA[" + kR + "[31mred" + kR + "[0m]]>"},
      {"\0\x01\x08\x0b\x0c\x0e\x1f"sv, "<![CDATA[" + kR + kR + kR + kR + kR + kR + kR + "]]>"},
      {"a\xef\xbf\xbe" "b\xef\xbf\xbf", "<![CDATA[a" + kR + "b" + kR + "]]>"},
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(vorn::runner::to_cdata(c.in), c.out);
}

VORN_TEST(to_cdata_reads_back_as_the_text_and_matches_the_replacements_in_turn) {
  std::mt19937_64 random(7);
  const std::string_view pieces[] = {"]", "]]", ">", "<", "?", "\n", "!", "[", "<![CDATA[",
                                     "]]>", "<?", "a", "\x1b", "\0"sv, "\xef\xbf\xbf", "\xc3\xa9",
                                     "\r"};
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (std::size_t n = random() % 20; n > 0; --n) text.append(pieces[random() % std::size(pieces)]);
    const std::string cdata = vorn::runner::to_cdata(text);
    VORN_ASSERT_EQ(read_cdata(cdata), mended_text(text));
    // Replacing in turn goes wrong only where the text itself holds an
    // opening "<![CDATA[" that a reference's closing "]]>" follows.
    if (reference_cdata(text).find("&#x") == std::string::npos ||
        mended_text(text).find("<![CDATA[") == std::string::npos)
      VORN_ASSERT_EQ(cdata, reference_cdata(text));
  }
}

VORN_TEST(escape_xml_attribute_table) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a\"b&c<d>e\nf", "a&quot;b&amp;c&lt;d>e&#xA;f"},
      {"&amp;", "&amp;amp;"},
      {"it's", "it's"},
      // Raw, readers would give these back as spaces.
      {"\r\t", "&#xD;&#x9;"},
      {"a\r\nb", "a&#xD;&#xA;b"},
      {"\n\n", "&#xA;&#xA;"},
      {"\xc3\xa9\xef\xbf\xbd", "\xc3\xa9\xef\xbf\xbd"},
      {"\x1b[1m", kR + "[1m"},
      {"a\0b"sv, "a" + kR + "b"},
      {"\xef\xbf\xbe", kR},
      {"", ""},
  };
  for (const Case& c : cases) VORN_ASSERT_EQ(vorn::runner::escape_xml_attribute(c.in), c.out);
}

VORN_TEST(split_class_name_by_kind) {
  struct Case {
    std::string_view name;
    TestKind kind;
    std::string_view class_name;
    std::string_view test_name;
  };
  const Case cases[] = {
      {"tests::patch_grid_uses_valid_convolution_extent", TestKind::Unit, "tests",
       "patch_grid_uses_valid_convolution_extent"},
      {"a::b::c", TestKind::Unit, "a::b", "c"},
      {"a:::b", TestKind::Unit, "a", ":b"},
      {"a::::b", TestKind::Unit, "a::", "b"},
      {"plain", TestKind::Unit, "shop", "plain"},
      {"::x", TestKind::Unit, "", "x"},
      {"x::", TestKind::Unit, "x", ""},
      {"a:b", TestKind::Unit, "shop", "a:b"},
      {"a::b", TestKind::Integration, "integration", "a::b"},
      {" src/lib.cpp - area (line 3)\t", TestKind::Documentation, "src/lib.cpp", "area (line 3)"},
      {"\xc2\xa0path\xe3\x80\x80 - \xe2\x80\x83item\xc2\x85", TestKind::Documentation, "path", "item"},
      {"path - item - more", TestKind::Documentation, "path", "item - more"},
      {" no separator ", TestKind::Documentation, "documentation", "no separator"},
      {"a::b", TestKind::Unknown, "unknown", "a::b"},
  };
  for (const Case& c : cases) {
    TestRegistration r;
    r.name = c.name;
    r.kind = c.kind;
    const auto [class_name, test_name] = vorn::runner::split_class_name(r, "shop");
    VORN_ASSERT_EQ(class_name, c.class_name);
    VORN_ASSERT_EQ(test_name, c.test_name);
  }
}

}  // namespace junit::forms
