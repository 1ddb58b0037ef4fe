// GoogleTest's testing of failures (EXPECT_FATAL_FAILURE, ...).
#pragma once

#error "gtest/gtest-spi.h (EXPECT_FATAL_FAILURE, EXPECT_NONFATAL_FAILURE, TestPartResultArray) is not supported by vorn's GoogleTest compatibility library"
