/*
 * Builds a 64-bit seed from two random_device draws, one per half.
 */
#include "engine/platform/device.hpp"

#include <random>

namespace engine {

std::uint64_t Device::randomSeed() {
  std::random_device source;
  return (static_cast<std::uint64_t>(source()) << 32) ^ source();
}

}  // namespace engine
