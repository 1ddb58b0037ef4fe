// The patch grid of the vision encoder, counted with checked arithmetic.
#include "lib/siglip_vision_config.hpp"

#include "vorn/rt/checked.hpp"

namespace vorn_models {

std::size_t SiglipVisionConfig::patches_per_side() const {
  return VORN_CHECKED_DIV(image_size, patch_size);
}

std::size_t SiglipVisionConfig::num_patches() const {
  return VORN_CHECKED_POW(patches_per_side(), 2);
}

}  // namespace vorn_models
