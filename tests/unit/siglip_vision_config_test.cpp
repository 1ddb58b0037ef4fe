// The model library's patch grid: the extent of a valid convolution, and the
// failures the checked arithmetic under it raises inside the library.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/siglip_vision_config.hpp"
#include "vorn/test.hpp"
#include "trap.hpp"

namespace models::siglip_vision_config {

using unit_support::Trapped;
using unit_support::trap;

// The expected counts are whole patches laid edge to edge, with leftover pixels dropped: 384 / 14
// gives 27 per side with 6 pixels unused, and 27 * 27 = 729 in total.
VORN_TEST(patch_grid_of_the_config_is_the_valid_convolution_extent) {
  using vorn_models::SiglipVisionConfig;
  struct Case {
    std::size_t image_size;
    std::size_t patch_size;
    std::size_t per_side;
    std::size_t total;
  };
  // The last three rows sit at the edges: an image smaller than its patch yields an empty grid, an
  // exact fit yields one patch, and 27 is one pixel short of a second.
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
  // Both methods must trap, since the total depends on the per-side count and so meets the same
  // zero divisor.
  for (int which = 0; which < 2; ++which) {
    const Trapped t = trap([&] {
      (void)(which == 0 ? config.patches_per_side() : config.num_patches());
    });
    VORN_ASSERT(t.payload.has_value());
    VORN_ASSERT_EQ(t.payload->text, std::string("attempt to divide by zero"));
    // The report must place the failure in the library's own source, not in this test. The match
    // stops at the colon, so edits that shift lines there do not break it.
    VORN_ASSERT(t.report.find(") panicked at src/lib/siglip_vision_config.cpp:") != std::string::npos);
  }
  // A grid too large for 64 bits traps the square.
  vorn_models::SiglipVisionConfig huge = config;
  huge.image_size = UINT64_MAX;
  // With a patch of one pixel the per-side count is UINT64_MAX, which still fits, so the
  // multiplication is the first step that can overflow.
  huge.patch_size = 1;
  const Trapped t = trap([&] { (void)huge.num_patches(); });
  VORN_ASSERT(t.payload.has_value());
  VORN_ASSERT_EQ(t.payload->text, std::string("attempt to multiply with overflow"));
}

}  // namespace models::siglip_vision_config
