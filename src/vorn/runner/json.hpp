// JSON event lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorn/runner/output_stream.hpp"
#include "vorn/runner/report_writer.hpp"

namespace vorn::runner {

// One JSON object per operation, one line each, each line in a single write.
// With `listing_shows_kind` every "discovered" line ends with the test's
// kind, and with `listing_shows_serial` the line of a test marked serial
// ends with `"serial": true` (alone) or `"serial": "{group}"`, for tools
// that turn a listing into test entries of their own.
std::unique_ptr<ReportWriter> make_json_writer(OutputStream& out,
                                               bool listing_shows_kind = false,
                                               bool listing_shows_serial = false);

// Escapes the 35 bytes 0x00-0x1F, '"', '\\' and 0x7F; copies every other
// byte unchanged.
std::string escape_json_string(std::string_view text);
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace vorn::runner
