// The configuration record of the SigLIP vision encoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn_models {

// Hyper-parameters of the vision encoder. All sizes are counts, not bytes.
struct SiglipVisionConfig {
  std::size_t hidden_size;          // width of the token embeddings
  std::size_t image_size;           // side of the square input image, in pixels
  std::size_t intermediate_size;    // hidden width of each layer's feed-forward network
  float layer_norm_eps;             // epsilon of the layer normalisations
  std::size_t num_attention_heads;  // attention heads per layer
  std::size_t num_channels;         // channels of the input image
  std::size_t num_hidden_layers;    // number of encoder layers
  std::size_t patch_size;           // side of one square patch, in pixels

  // The patch grid is the output extent of a valid (unpadded) convolution
  // whose kernel and stride both equal `patch_size`: a remainder at the right
  // and bottom edges is dropped, never rounded up (384 / 14 gives 27).
  // Both fail the running test on a zero `patch_size` ("attempt to divide by
  // zero") or a count that does not fit in 64 bits ("attempt to multiply with
  // overflow").

  // Patches along one side: `image_size` / `patch_size`, truncated.
  std::size_t patches_per_side() const;
  // Patches in all: the square of `patches_per_side()`.
  std::size_t num_patches() const;
};

}  // namespace vorn_models
