// The JUnit XML report: one document on one line, written when the run ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/runner/output_stream.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/report_writer.hpp"

namespace vorn::runner {

// `suite_name` is the class name of root-level unit tests (suite_name.hpp).
std::unique_ptr<ReportWriter> make_junit_writer(OutputStream& out, std::string suite_name);

// The class name and test name of a registration, by its kind; a unit test
// whose name holds no "::" gets `suite_name` as its class name.
std::pair<std::string, std::string> split_class_name(const TestRegistration& registration,
                                                     std::string_view suite_name);

// Text as CDATA sections, line feeds and carriage returns as "&#xA;" and
// "&#xD;" between them; characters XML does not allow are written as U+FFFD.
std::string to_cdata(std::string_view text);

// Text for a double-quoted attribute value, line feed, carriage return and
// tab as references; characters XML does not allow are written as U+FFFD.
std::string escape_xml_attribute(std::string_view text);

}  // namespace vorn::runner
