// Minimal strict readers for the fuzz targets: one JSON value (RFC 8259) and
// one XML 1.0 document (declaration, elements, attributes, character data,
// CDATA sections, character and entity references; no DTD, comments or
// processing instructions besides the declaration). Each refuses anything
// that is not well-formed and gives back what a consumer would read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common.hpp"

namespace fuzz {

// ---------------------------------------------------------------------------
// JSON

struct Json {
  // Null is the starting type, so the "null" branch of JsonReader::value has nothing to assign.
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  std::string text;  // number text or string value
  std::vector<Json> items;       // array items, or object member values
  // Index k pairs keys[k] with items[k], so the two vectors must grow together; an array leaves
  // keys empty.
  std::vector<std::string> keys;  // object member names, beside their values

  // Gives null when the name is absent, and also for an array or scalar, whose keys are empty. The
  // pointer goes into items and dies when that vector reallocates.
  const Json* member(std::string_view name) const {
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (keys[k] == name) return &items[k];
    return nullptr;
  }
};

// Recursive descent over a view that is not owned: the text must outlive the reader. The position
// is never rewound, so one reader serves one read().
class JsonReader {
 public:
  explicit JsonReader(std::string_view t) : t_(t) {}

  // The whole text as one value, or nothing.
  std::optional<Json> read() {
    // Checking the whole text first lets string() copy bytes from 0x80 up one at a time without
    // looking at their sequence.
    if (!reference_valid_utf8(t_)) return fail("not UTF-8");
    Json v;
    ws();
    if (!value(v, 0)) return std::nullopt;
    ws();
    if (i_ != t_.size()) return fail("trailing text");
    return v;
  }
  const std::string& error() const { return error_; }

 private:
  // Keeps only the first message, the one nearest the cause, while the failure passes up through
  // the callers. It returns nullopt for read(); the bool methods discard that with a comma and
  // return false.
  std::nullopt_t fail(std::string why) {
    if (error_.empty()) error_ = why + " at " + std::to_string(i_);
    return std::nullopt;
  }
  void ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  // Moves the position only on a full match, so callers can try one literal after another. At the
  // end of the text substr gives an empty view, which matches no non-empty literal.
  bool lit(std::string_view s) {
    if (t_.substr(i_, s.size()) != s) return false;
    i_ += s.size();
    return true;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Reads four hex digits and advances only when all four are good. "00e9" runs 0, 0, 14, then 14
  // * 16 + 9 = 233, which is U+00E9.
  bool read4(std::uint32_t& v) {
    if (i_ + 4 > t_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex(t_[i_ + k]);
      if (h < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(h);
    }
    i_ += 4;
    return true;
  }
  // Appends the decoded characters to `out`, so the caller passes an empty string. On success the
  // position is just past the closing quote.
  bool string(std::string& out) {
    if (!lit("\"")) return fail("expected string"), false;
    while (i_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') return ++i_, true;
      // Only bytes below 0x20 must be escaped in JSON; a raw 0x7F is accepted.
      if (c < 0x20) return fail("raw control character in string"), false;
      if (c != '\\') {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      // A backslash as the last character leaves nothing to escape and ends in the "unterminated
      // string" failure.
      if (++i_ >= t_.size()) break;
      char e = t_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t v;
          if (!read4(v)) return fail("bad \\u escape"), false;
          if (v >= 0xDC00 && v <= 0xDFFF) return fail("lone low surrogate"), false;
          if (v >= 0xD800 && v <= 0xDBFF) {
            std::uint32_t lo;
            // The order matters: `lo` is uninitialised until read4 succeeds, and the short circuit
            // keeps it from being compared before that.
            if (!lit("\\u") || !read4(lo) || lo < 0xDC00 || lo > 0xDFFF)
              return fail("lone high surrogate"), false;
            v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, v);
          break;
        }
        default:
          return fail("bad escape"), false;
      }
    }
    return fail("unterminated string"), false;
  }
  bool number(std::string& out) {
    std::size_t start = i_;
    auto digit = [&] { return i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9'; };
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    if (!digit()) return fail("bad number"), false;
    // A leading zero stands alone. In "01" the number ends after "0", and the caller then refuses
    // the "1" as text it did not expect.
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (!digit()) return fail("bad fraction"), false;
      while (digit()) ++i_;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (!digit()) return fail("bad exponent"), false;
      while (digit()) ++i_;
    }
    // The number stays as its source text, so no precision is lost and "1.0" remains distinct from
    // "1".
    out = std::string(t_.substr(start, i_ - start));
    return true;
  }
  bool value(Json& v, int depth) {
    // Bounds the recursion. The outermost value has depth 0, so 65 nested levels pass and the next
    // one is refused.
    if (depth > 64) return fail("too deep"), false;
    if (i_ >= t_.size()) return fail("expected value"), false;
    char c = t_[i_];
    if (c == '{') {
      v.type = Json::Type::Object;
      ++i_;
      ws();
      // The empty object is accepted only here, before the loop. After a comma a name is required,
      // so {"a":1,} fails in string().
      if (lit("}")) return true;
      for (;;) {
        std::string name;
        ws();
        if (!string(name)) return false;
        for (const auto& k : v.keys)
          if (k == name) return fail("duplicate member " + name), false;
        ws();
        if (!lit(":")) return fail("expected ':'"), false;
        ws();
        Json m;
        if (!value(m, depth + 1)) return false;
        v.keys.push_back(std::move(name));
        v.items.push_back(std::move(m));
        ws();
        if (lit("}")) return true;
        if (!lit(",")) return fail("expected ',' or '}'"), false;
      }
    }
    if (c == '[') {
      v.type = Json::Type::Array;
      ++i_;
      ws();
      // As with objects, "]" directly after "[" is the only place where an item may be missing;
      // [1,] fails because value() finds no value at "]".
      if (lit("]")) return true;
      for (;;) {
        ws();
        Json item;
        if (!value(item, depth + 1)) return false;
        v.items.push_back(std::move(item));
        ws();
        if (lit("]")) return true;
        if (!lit(",")) return fail("expected ',' or ']'"), false;
      }
    }
    if (c == '"') return v.type = Json::Type::String, string(v.text);
    if (lit("true")) return v.type = Json::Type::Bool, v.boolean = true, true;
    if (lit("false")) return v.type = Json::Type::Bool, true;
    if (lit("null")) return true;
    // Whatever matched nothing above is tried as a number, so a stray word is reported as "bad
    // number".
    v.type = Json::Type::Number;
    return number(v.text);
  }

  std::string_view t_;
  // Never goes past t_.size(); lit() relies on that, since substr throws for a start beyond the
  // end.
  std::size_t i_ = 0;
  std::string error_;
};

// ---------------------------------------------------------------------------
// XML

inline bool xml_char(std::uint32_t c) {
  // Leaves out the controls other than tab, line feed and carriage return, the surrogates, and
  // U+FFFE and U+FFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  // Pieces around children are joined: <a>x<b/>y</a> gives "xy", and where the child stood is not
  // kept.
  std::string text;  // the character data directly inside, CDATA included
  std::vector<std::unique_ptr<XmlElement>> children;

  const std::string* attribute(std::string_view n) const {
    for (const auto& a : attributes)
      if (a.first == n) return &a.second;
    return nullptr;
  }
  // Depth-first search for the first element named `n`.
  const XmlElement* find(std::string_view n) const {
    // The element itself is tested before its children, so a search for the root's own name gives
    // the root.
    if (name == n) return this;
    for (const auto& c : children)
      if (const XmlElement* f = c->find(n)) return f;
    return nullptr;
  }
};

// Works on code points rather than bytes: read() fills in_ once, and the other methods walk it
// through i_. Nothing is reset between calls, so each document needs a fresh reader.
class XmlReader {
 public:
  // `doc` is a whole document: an optional declaration and one root element,
  // with white space around.
  std::unique_ptr<XmlElement> read(std::string_view doc) {
    std::vector<std::uint32_t> cps;
    // Decoding replaces ill-formed sequences, so the result equals the input only for valid UTF-8.
    // The same call delivers the code points.
    if (reference_decode(doc, &cps) != doc) return fail("not UTF-8"), nullptr;
    for (std::size_t k = 0; k < cps.size(); ++k) {
      if (!xml_char(cps[k])) return fail("character XML forbids: " + std::to_string(cps[k])), nullptr;
      // CR LF and a lone CR both become one LF: "a\r\nb" is stored as a, 0xA, b. After this a CR
      // can reach the text only through a reference such as &#13;.
      if (cps[k] == 0xD) {  // end-of-line handling
        in_.push_back(0xA);
        if (k + 1 < cps.size() && cps[k + 1] == 0xA) ++k;
      } else {
        in_.push_back(cps[k]);
      }
    }
    // The declaration is tested before white space is skipped, so it counts only at the very
    // start, and only in this exact spelling.
    if (at("<?xml")) {
      static const std::string_view decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
      if (!at(decl)) return fail("unexpected declaration"), nullptr;
      i_ += decl.size();
    }
    space();
    auto root = std::make_unique<XmlElement>();
    if (!element(*root, 0)) return nullptr;
    space();
    if (i_ != in_.size()) return fail("text after the root element"), nullptr;
    return root;
  }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string why) {
    if (error_.empty()) error_ = why + " at " + std::to_string(i_);
    return false;
  }
  // Looks ahead without moving, unlike JsonReader::lit; callers advance i_ themselves. The bytes
  // of `s` are compared with code points, so it must be ASCII.
  bool at(std::string_view s) const {
    if (i_ + s.size() > in_.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
      if (in_[i_ + k] != static_cast<unsigned char>(s[k])) return false;
    return true;
  }
  bool is_space() const {
    return i_ < in_.size() && (in_[i_] == 0x20 || in_[i_] == 0x9 || in_[i_] == 0xA || in_[i_] == 0xD);
  }
  // Tells whether anything was skipped, which element() needs to demand white space before an
  // attribute.
  bool space() {
    bool any = false;
    while (is_space()) ++i_, any = true;
    return any;
  }
  static bool name_start(std::uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0xC0;
  }
  // Digits, '-', '.' and U+00B7 may continue a name but not begin one.
  static bool name_char(std::uint32_t c) {
    return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
  }
  bool name(std::string& out) {
    if (i_ >= in_.size() || !name_start(in_[i_])) return fail("expected a name");
    while (i_ < in_.size() && name_char(in_[i_])) append_utf8(out, in_[i_++]);
    return true;
  }
  // Expects i_ on the '&' and appends one character to `out`.
  bool reference(std::string& out) {
    ++i_;  // '&'
    // The names include the semicolon, so "&amp" without it matches none of them and is refused.
    static const std::pair<std::string_view, char> named[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& [n, c] : named) {
      if (at(n)) {
        i_ += n.size();
        out += c;
        return true;
      }
    }
    if (!at("#")) return fail("unknown entity");
    ++i_;
    // Only a lower-case x marks hexadecimal; in "&#X41;" the X is refused as a digit.
    bool hex = at("x");
    if (hex) ++i_;
    std::uint64_t v = 0;
    std::size_t digits = 0;
    while (i_ < in_.size() && in_[i_] != ';') {
      std::uint32_t c = in_[i_];
      int d = c >= '0' && c <= '9'                 ? static_cast<int>(c - '0')
              : hex && c >= 'a' && c <= 'f'        ? static_cast<int>(c - 'a' + 10)
              : hex && c >= 'A' && c <= 'F'        ? static_cast<int>(c - 'A' + 10)
                                                   : -1;
      if (d < 0) return fail("bad character reference");
      v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
      // Testing after each digit keeps v small enough that the next multiplication cannot
      // overflow, however many digits follow. "&#x41;" runs 4, then 4 * 16 + 1 = 65.
      if (v > 0x10FFFF) return fail("character reference out of range");
      ++i_, ++digits;
    }
    if (i_ >= in_.size() || digits == 0) return fail("unterminated character reference");
    ++i_;
    // A reference is no way round the character rule: &#0; is refused just like a raw NUL.
    if (!xml_char(static_cast<std::uint32_t>(v))) return fail("reference to a character XML forbids");
    append_utf8(out, static_cast<std::uint32_t>(v));
    return true;
  }
  bool attribute_value(std::string& out) {
    if (i_ >= in_.size() || (in_[i_] != '"' && in_[i_] != '\'')) return fail("expected a quote");
    std::uint32_t quote = in_[i_++];
    while (i_ < in_.size() && in_[i_] != quote) {
      std::uint32_t c = in_[i_];
      if (c == '<') return fail("'<' in an attribute value");
      if (c == '&') {
        if (!reference(out)) return false;
        continue;
      }
      // Only literal white space turns into a space. A line feed written as &#10; goes through
      // reference() above and stays a line feed.
      append_utf8(out, c == 0x9 || c == 0xA || c == 0xD ? 0x20 : c);  // normalisation
      ++i_;
    }
    if (i_ >= in_.size()) return fail("unterminated attribute value");
    ++i_;
    return true;
  }
  // Reads one element from its '<' to the end of its end tag, calling itself for children; the
  // depth limit bounds that recursion.
  bool element(XmlElement& e, int depth) {
    if (depth > 64) return fail("too deep");
    if (!at("<")) return fail("expected an element");
    ++i_;
    if (!name(e.name)) return false;
    for (;;) {
      bool sp = space();
      if (at("/>")) return i_ += 2, true;
      if (at(">")) {
        ++i_;
        break;
      }
      // The white space is optional before '>' and '/>', which were tested first, but <a
      // b="1"c="2"> stops here.
      if (!sp) return fail("expected white space before an attribute");
      std::string n, v;
      if (!name(n)) return false;
      space();
      if (!at("=")) return fail("expected '='");
      ++i_;
      space();
      if (!attribute_value(v)) return false;
      // The duplicate test has to come before `n` is moved into the list.
      if (e.attribute(n)) return fail("attribute given twice: " + n);
      e.attributes.emplace_back(std::move(n), std::move(v));
    }
    for (;;) {
      if (i_ >= in_.size()) return fail("unterminated element " + e.name);
      // The longer openings are tested before the bare "<", which would otherwise take an end tag
      // or a CDATA section for a child element.
      if (at("</")) {
        i_ += 2;
        std::string end;
        if (!name(end)) return false;
        if (end != e.name) return fail("end tag " + end + " closes " + e.name);
        space();
        if (!at(">")) return fail("expected '>'");
        ++i_;
        return true;
      }
      if (at("<![CDATA[")) {
        i_ += 9;
        // Inside the section '&' and '<' are plain text. at() is false near the end of the input,
        // so the loop needs its own test for running out.
        while (!at("]]>")) {
          if (i_ >= in_.size()) return fail("unterminated CDATA section");
          append_utf8(e.text, in_[i_++]);
        }
        i_ += 3;
      } else if (at("<!") || at("<?")) {
        return fail("unexpected markup");
      } else if (at("<")) {
        auto child = std::make_unique<XmlElement>();
        if (!element(*child, depth + 1)) return false;
        e.children.push_back(std::move(child));
      } else if (at("&")) {
        if (!reference(e.text)) return false;
      } else if (at("]]>")) {
        return fail("']]>' in character data");
      } else {
        append_utf8(e.text, in_[i_++]);
      }
    }
  }

  std::vector<std::uint32_t> in_;
  std::size_t i_ = 0;
  std::string error_;
};

}  // namespace fuzz
