// The model library's tests.
#include "lib/siglip_vision_config.hpp"
#include "vorn/test.hpp"

// Root-level tests of this executable are filed under the library's name.
VORN_SUITE_NAME("vorn_models");

namespace tests {

using vorn_models::SiglipVisionConfig;

// The reference configuration's grid is the extent of a valid convolution:
// 384 / 14 truncates to 27 per side, 729 in all, never the rounded-up 28.
VORN_TEST(patch_grid_uses_valid_convolution_extent) {
  const SiglipVisionConfig config{
      .hidden_size = 1152,
      .image_size = 384,
      .intermediate_size = 4304,
      .layer_norm_eps = 1e-6f,
      .num_attention_heads = 16,
      .num_channels = 3,
      .num_hidden_layers = 27,
      .patch_size = 14,
  };
  VORN_ASSERT_EQ(config.patches_per_side(), 27u);
  VORN_ASSERT_EQ(config.num_patches(), 729u);
}

}  // namespace tests
