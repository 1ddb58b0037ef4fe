// gMock, GoogleTest's mocking library.
#pragma once

#error "gmock (gmock/gmock.h: MOCK_METHOD, EXPECT_CALL, matchers) is not supported by vorn's GoogleTest compatibility library"
