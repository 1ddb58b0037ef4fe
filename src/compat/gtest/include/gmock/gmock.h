// gMock, GoogleTest's mocking library, on vorn: its matchers and
// EXPECT_THAT / ASSERT_THAT (gmock-matchers.h).
#pragma once

#include "gtest/gtest.h"
#include "gmock/gmock-matchers.h"
