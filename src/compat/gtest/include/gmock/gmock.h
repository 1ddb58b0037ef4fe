// gMock, GoogleTest's mocking library, on vorn: its matchers and
// EXPECT_THAT / ASSERT_THAT (gmock-matchers.h), and its mocks:
// MOCK_METHOD, EXPECT_CALL, ON_CALL, actions, cardinalities, sequences,
// NiceMock/NaggyMock/StrictMock and testing::Mock, written and behaving as
// with gMock.
#pragma once

#include "gtest/gtest.h"
#include "gmock/gmock-matchers.h"

#include "gmock/gmock-actions.h"
#include "gmock/gmock-cardinalities.h"
#include "gmock/gmock-function-mocker.h"
#include "gmock/gmock-nice-strict.h"
#include "gmock/gmock-expectations.h"

namespace testing {
// As InitGoogleTest: the runner's and GoogleTest's flags out of argv.
inline void InitGoogleMock(int* argc, char** argv) { InitGoogleTest(argc, argv); }
inline void InitGoogleMock(int* argc, wchar_t** argv) { InitGoogleTest(argc, argv); }
inline void InitGoogleMock() { InitGoogleTest(); }
}  // namespace testing
