// FRIEND_TEST: lets a test of a class see its private members.
#pragma once

#define FRIEND_TEST(suite, name) friend class suite##_##name##_Test
