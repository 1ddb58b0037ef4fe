#include <vorn/test.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace cases::tests {

// Fails when it makes the marker file, so passes from the second attempt on.
VORN_TEST(fails_the_first_time) {
  const char* marker = std::getenv("CASES_FLAKY_MARKER");
  VORN_ASSERT(marker != nullptr, "CASES_FLAKY_MARKER is not set");
  const int fd = ::open(marker, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) ::close(fd);
  VORN_ASSERT(fd < 0, "first attempt");
}

}  // namespace cases::tests
