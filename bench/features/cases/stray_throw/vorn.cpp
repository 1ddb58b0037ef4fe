/*
 * Lets work() throw out of one test body, while another logs that it ran.
 */
#include <vorn/test.hpp>

#include <stdexcept>

#include "../common/probe_log.hpp"

namespace probe {

void work();

VORN_TEST(stray) { work(); }
VORN_TEST(next) { probe_log("next ran"); }

void work() { throw std::runtime_error("stray-xyz"); }

}  // namespace probe
