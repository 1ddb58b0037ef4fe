// Appends one line to the file named by PROBE_LOG, so the probe can see what
// ran (and in which order) whatever the framework does with the output.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

inline void probe_log(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const char* path = std::getenv("PROBE_LOG");
  if (path == nullptr) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
