// JSON event lines, and the number and text forms shared by the
// machine-readable reports.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/runner/console.hpp"
#include "vorn/runner/outcome.hpp"

namespace vorn::runner {

// One JSON object per operation, one line each, each line in a single write.
std::unique_ptr<ReportWriter> make_json_writer(OutputStream& out);

// Escapes the 35 bytes 0x00-0x1F, '"', '\\' and 0x7F; copies every other
// byte unchanged.
std::string escape_json_string(std::string_view text);
void append_json_escaped(std::string& out, std::string_view text);

// Seconds in the shortest round-trip decimal form, never with an exponent:
// 0, 2, 1.5, 12.005, 0.00025, 0.000000001.
std::string format_seconds(Duration d);
// The same digit form for a plain double (not scaled).
std::string format_decimal(double value);

// Captured bytes as UTF-8 text, one U+FFFD per maximal ill-formed subpart.
std::string decode_output(std::string_view bytes);

// The position of the first maximal ill-formed UTF-8 subpart at or after
// `from`, with its length in `subpart_length`; `bytes.size()` and 0 when the
// rest is well-formed. Lets a writer decode without a copy.
std::size_t find_ill_formed_utf8(std::string_view bytes, std::size_t from,
                                 std::size_t& subpart_length);

}  // namespace vorn::runner
