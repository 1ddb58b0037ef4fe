// A report writer that feeds two: how a run's report also reaches the file
// XML_OUTPUT_FILE names (build_protocol.hpp) while the console gets its own.
#pragma once

#include <memory>

#include "vorn/runner/report_writer.hpp"

namespace vorn::runner {

// A writer that hands every operation to `primary` and then to `secondary`,
// both even when the first fails, and gives the first error. The verdict of
// `run_finished` is the primary's.
std::unique_ptr<ReportWriter> make_fanout_writer(std::unique_ptr<ReportWriter> primary,
                                                 std::unique_ptr<ReportWriter> secondary);

}  // namespace vorn::runner
