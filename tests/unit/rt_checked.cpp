// Checked arithmetic and the patch grid built on it: results, trap messages
// and the locations the failure reports name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/siglip_vision_config.hpp"
#include "rt/checked.hpp"
#include "rt/print.hpp"
#include "runner/test.hpp"

namespace rt_checked {
namespace {

using vorn::rt::CaptureBuffer;
using vorn::rt::Payload;

// Runs `f` inside a failure boundary with a capture buffer of its own, so the
// failure report lands there instead of in the running test's output.
struct Trapped {
  // Empty when the callable returned normally, so has_value() tells whether it trapped.
  std::optional<Payload> payload;
  // Everything captured while the callable ran, including the location line of a failure.
  std::string report;
};

// Swaps in a fresh capture buffer, runs the callable, then puts the previous target back. Any
// result of the callable is dropped; callers who need the value call again outside.
template <class F>
Trapped trap(F f) {
  auto buffer = std::make_shared<CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  std::optional<Payload> payload = vorn::rt::catch_failure(f, {});
  // Must happen before returning: otherwise the output of the running test, including its own
  // assertion failures, would keep going into this buffer.
  vorn::rt::set_capture_target(std::move(previous));
  return {std::move(payload), buffer->contents()};
}

// The report's location line for a failure raised at `line:column` of this
// file.
std::string located_here(std::uint32_t line, std::uint32_t column) {
  // Begins at the closing parenthesis, so what the report prints before it plays no part in the
  // search.
  return ") panicked at tests/unit/rt_checked.cpp:" + std::to_string(line) + ":" +
         std::to_string(column) + ":\n";
}

// The smallest value whose square, 2^64, no longer fits in 64 bits.
constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;

}  // namespace

VORN_TEST(division_truncates_and_traps_a_zero_divisor_at_the_expression) {
  // 14 * 27 is 378, and the remainder of 6 is dropped.
  VORN_ASSERT_EQ(vorn::rt::checked_div(384, 14), 27u);
  VORN_ASSERT_EQ(vorn::rt::checked_div(0, 14), 0u);
  VORN_ASSERT_EQ(vorn::rt::checked_div(UINT64_MAX, 1), UINT64_MAX);

  // Volatile keeps the compiler from knowing the divisor, so the check really happens at run time.
  volatile std::uint64_t zero = 0;
  // Holds only while the trapping statement stays on the very next line; nothing may be inserted
  // between them.
  const std::uint32_t line = __LINE__ + 1;
  const Trapped t = trap([&] { (void)VORN_CHECKED_DIV(1, zero); });
  VORN_ASSERT(t.payload.has_value());
  VORN_ASSERT(t.payload->is_text);
  VORN_ASSERT_EQ(t.payload->text, std::string("attempt to divide by zero"));
  // The macro's location is its own first column: "VORN_CHECKED_DIV" starts
  // at column 38 of the line above.
  VORN_ASSERT(t.report.find(located_here(line, 38) + "attempt to divide by zero\n") !=
              std::string::npos);
}

VORN_TEST(power_traps_overflow_at_every_multiplication) {
  struct Case {
    std::uint64_t base;
    std::uint32_t exp;
    std::optional<std::uint64_t> result;  // none: overflow
  };
  // The rows with exponent 1 guard against one squaring too many: 2^32 to the power 1 fits, but an
  // extra squaring of the base would reach 2^64 and trap wrongly. Zero to the power zero is 1.
  const Case cases[] = {
      {7, 0, 1},
      {0, 0, 1},
      {0, 9, 0},
      {27, 2, 729},
      {2, 63, std::uint64_t{1} << 63},
      {2, 64, std::nullopt},
      {kTwo32 - 1, 2, 18446744065119617025u},  // the largest square that fits
      {kTwo32, 2, std::nullopt},               // 2^64: one past the end
      {3, 40, 12157665459056928801u},          // 3^40 fits
      {3, 41, std::nullopt},
      {kTwo32, 1, kTwo32},
      {kTwo32 + 1, 1, kTwo32 + 1},
  };
  for (const Case& c : cases) {
    const Trapped t = trap([&] { (void)vorn::rt::checked_pow(c.base, c.exp); });
    if (c.result) {
      VORN_ASSERT(!t.payload.has_value());
      // Called again outside the boundary because trap discards the value; the check above has
      // shown that it does not fail.
      VORN_ASSERT_EQ(vorn::rt::checked_pow(c.base, c.exp), *c.result);
    } else {
      VORN_ASSERT(t.payload.has_value());
      VORN_ASSERT_EQ(t.payload->text, std::string("attempt to multiply with overflow"));
      // The newlines on both sides require the message to stand on a line of its own.
      VORN_ASSERT(t.report.find("\nattempt to multiply with overflow\n") != std::string::npos);
    }
  }
  // The product is 2^64 - 1, exactly the largest value that fits; the next line is one more.
  VORN_ASSERT(!trap([] { (void)vorn::rt::checked_mul(kTwo32 - 1, kTwo32 + 1); }).payload);
  VORN_ASSERT(trap([] { (void)vorn::rt::checked_mul(kTwo32, kTwo32); }).payload.has_value());
}

VORN_TEST(patch_grid_of_the_config_is_the_valid_convolution_extent) {
  using vorn_models::SiglipVisionConfig;
  struct Case {
    std::size_t image_size;
    std::size_t patch_size;
    std::size_t per_side;
    std::size_t total;
  };
  // Only whole patches count: 384 / 14 gives 27 and 27 * 27 is 729, an image of 10 holds none, and
  // 27 / 14 gives 1 with 13 pixels left over.
  const Case cases[] = {
      {384, 14, 27, 729},
      {224, 14, 16, 256},
      {10, 14, 0, 0},
      {14, 14, 1, 1},
      {27, 14, 1, 1},
  };
  for (const Case& c : cases) {
    const SiglipVisionConfig config{.hidden_size = 1152,
                                    .image_size = c.image_size,
                                    .intermediate_size = 4304,
                                    .layer_norm_eps = 1e-6f,
                                    .num_attention_heads = 16,
                                    .num_channels = 3,
                                    .num_hidden_layers = 27,
                                    .patch_size = c.patch_size};
    VORN_ASSERT_EQ(config.patches_per_side(), c.per_side);
    VORN_ASSERT_EQ(config.num_patches(), c.total);
  }
}

VORN_TEST(patch_grid_with_a_zero_patch_size_fails_inside_the_library) {
  const vorn_models::SiglipVisionConfig config{.hidden_size = 1152,
                                               .image_size = 384,
                                               .intermediate_size = 4304,
                                               .layer_norm_eps = 1e-6f,
                                               .num_attention_heads = 16,
                                               .num_channels = 3,
                                               .num_hidden_layers = 27,
                                               .patch_size = 0};
  // Both entry points are tried: 0 asks for the side, 1 for the total, and each must hit the zero
  // divisor.
  for (int which = 0; which < 2; ++which) {
    const Trapped t = trap([&] {
      (void)(which == 0 ? config.patches_per_side() : config.num_patches());
    });
    VORN_ASSERT(t.payload.has_value());
    VORN_ASSERT_EQ(t.payload->text, std::string("attempt to divide by zero"));
    // The line number is left out, so edits to that source do not break the test.
    VORN_ASSERT(t.report.find(") panicked at src/lib/siglip_vision_config.cpp:") != std::string::npos);
  }
  // A grid too large for 64 bits traps the square.
  vorn_models::SiglipVisionConfig huge = config;
  // Divided by a patch size of 1 this stays UINT64_MAX per side, so the division passes and only
  // the squaring can trap.
  huge.image_size = UINT64_MAX;
  huge.patch_size = 1;
  const Trapped t = trap([&] { (void)huge.num_patches(); });
  VORN_ASSERT(t.payload.has_value());
  VORN_ASSERT_EQ(t.payload->text, std::string("attempt to multiply with overflow"));
}

}  // namespace rt_checked
