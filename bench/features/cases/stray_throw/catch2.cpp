/*
 * Lets an exception escape one test body, while another logs that it ran.
 */
#include <catch2/catch.hpp>

#include <stdexcept>

#include "../common/probe_log.hpp"

void work();

TEST_CASE("stray") { work(); }
TEST_CASE("next") { probe_log("next ran"); }

void work() { throw std::runtime_error("stray-xyz"); }
