/*
 * Lets a runtime_error escape one test, while another logs its run.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../common/probe_log.hpp"

void work();

TEST(probe, stray) { work(); }
TEST(probe, next) { probe_log("next ran"); }

void work() { throw std::runtime_error("stray-xyz"); }
