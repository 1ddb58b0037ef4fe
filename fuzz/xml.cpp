// Fuzz target: to_cdata and escape_xml_attribute.
//
// For text (any bytes made valid UTF-8 by decode_output, as captured output
// is), the document <r a="{escape_xml_attribute}">{to_cdata}</r> must be
// well-formed XML 1.0 on one line, and a minimal XML reader (CDATA sections,
// character and entity references, end-of-line and attribute-value
// normalisation as XML 1.0 defines them) must read back the text, with every
// character XML does not allow written as U+FFFD. The exact bytes are also
// compared with the documented replacements.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.hpp"
#include "readers.hpp"
#include "vorn/runner/report_text.hpp"
#include "vorn/runner/junit.hpp"

using namespace vorn::runner;

namespace {

// The text with every character XML does not allow as U+FFFD (text is valid
// UTF-8).
std::string mend(std::string_view text) {
  std::vector<std::uint32_t> cps;
  fuzz::reference_decode(text, &cps);
  std::string out;
  for (std::uint32_t c : cps) fuzz::append_utf8(out, fuzz::xml_char(c) ? c : 0xFFFD);
  return out;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = s.find(from, i);
    if (j == std::string::npos) break;
    out.append(s, i, j - i);
    out += to;
    i = j + from.size();
  }
  out.append(s, i);
  return out;
}

std::string reference_cdata(std::string_view text) {
  std::string s = mend(text);
  s = replace_all(s, "]]>", "]]]]><![CDATA[>");
  s = replace_all(s, "<?", "<]]><![CDATA[?");
  s = replace_all(s, "\n", "]]>&#xA;<![CDATA[");
  s = replace_all(s, "\r", "]]>&#xD;<![CDATA[");
  s = replace_all(s, "<![CDATA[]]>", "");
  return "<![CDATA[" + s + "]]>";
}

std::string reference_attribute(std::string_view text) {
  std::string out;
  for (char c : mend(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      case '\t': out += "&#x9;"; break;
      default: out += c;
    }
  }
  return out;
}

// Reads `doc`, one element `r` with one attribute `a`: gives the attribute
// value and the text content, or an error.
bool read_document(std::string_view doc, std::string& attr, std::string& text, std::string& error) {
  if (doc.find('\n') != std::string_view::npos) return error = "line feed in document", false;
  fuzz::XmlReader reader;
  const std::unique_ptr<fuzz::XmlElement> root = reader.read(doc);
  if (!root) return error = reader.error(), false;
  const std::string* value = root->attribute("a");
  if (root->name != "r" || root->attributes.size() != 1 || value == nullptr || !root->children.empty())
    return error = "not the one-element document written", false;
  attr = *value;
  text = root->text;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string text = decode_output(raw);
  const std::string where = "text " + fuzz::printable(text);

  const std::string cdata = to_cdata(text);
  const std::string attr = escape_xml_attribute(text);
  const std::string want_cdata = reference_cdata(text);
  const std::string mended = mend(text);
  // Removing every empty section after the replacements would also eat a
  // "<![CDATA[" of the text itself when a line feed follows it ("<![CDATA["
  // + "]]>&#xA;..."), and the document would read back differently; only the
  // empty sections the references make are left out, so the bytes differ from
  // the plain replacements there, and the text must still read back.
  const bool eaten_section = (mended.find("<![CDATA[\n") != std::string::npos ||
                              mended.find("<![CDATA[\r") != std::string::npos);
  FUZZ_CHECK(cdata == want_cdata || eaten_section,
             where + "\ngot  " + fuzz::printable(cdata) + "\nwant " + fuzz::printable(want_cdata));
  FUZZ_CHECK(attr == reference_attribute(text),
             where + "\ngot  " + fuzz::printable(attr) + "\nwant " + fuzz::printable(reference_attribute(text)));

  std::string doc = "<r a=\"" + attr + "\">" + cdata + "</r>";
  std::string got_attr, got_text, error;
  FUZZ_CHECK(read_document(doc, got_attr, got_text, error), where + "\n" + error + "\ndoc " + fuzz::printable(doc));
  FUZZ_CHECK(got_attr == mended, where + "\nattr read " + fuzz::printable(got_attr));
  FUZZ_CHECK(got_text == mended,
             where + "\ntext read " + fuzz::printable(got_text));

  // Raw bytes are outside the contract (every text reaching these is UTF-8:
  // output goes through decode_output, messages through quoted); they must
  // merely not crash.
  (void)to_cdata(raw);
  (void)escape_xml_attribute(raw);  return 0;
}
