// Anchors the report-writer interface in one translation unit.
#include "vorn/runner/report_writer.hpp"

namespace vorn::runner {

ReportWriter::~ReportWriter() = default;

}  // namespace vorn::runner
