#include <vorn/test.hpp>

#include "../common/probe_log.hpp"

namespace probe {

// Out of line so that no framework can show the operands by taking the
// expression apart: the row's values must come from the table itself.
bool same(int a, int b);

VORN_TEST_TABLE(rows, (int a, int b), (1, 1), (7, 8), (3, 3)) {
  probe_log("row " + std::to_string(a));
  VORN_ASSERT(same(a, b));
}

bool same(int a, int b) { return a == b; }

}  // namespace probe
