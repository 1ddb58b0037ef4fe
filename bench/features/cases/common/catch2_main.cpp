// Catch2's entry point, compiled once for every case.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
