// The header for writing tests against the vorn runner:
//
//   #include <vorn/test.hpp>
//
//   namespace shapes::tests {
//   VORN_TEST(square_area) { VORN_ASSERT_EQ(4 * 4, 16); }
//   }
//
// and link the executable with vorn::main (CMake) or with the flags of
// `pkg-config --cflags --libs vorn`. See runner/test.hpp for the macros and
// their attributes.
#pragma once

#include "vorn/runner/fixture.hpp"
#include "vorn/runner/table.hpp"
#include "vorn/runner/suite_name.hpp"
#include "vorn/runner/test.hpp"
