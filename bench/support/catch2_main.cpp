// Catch2's entry point, compiled once, apart from the workloads.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
