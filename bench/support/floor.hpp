// The test table of a floor program: plain functions in arrays, no
// registration machinery. Generated per workload by gen.py.
#pragma once

#include <cstddef>

struct FloorTest {
  const char* name;
  bool (*fn)();
};

struct FloorChunk {
  const FloorTest* tests;
  std::size_t count;
};

extern const FloorChunk floor_chunks[];
extern const std::size_t floor_chunk_count;
