/*
 * Offers SHA-256 over a pointer and size or over a container, the second form passing its storage
 * to the first.
 */
#pragma once

#include <array>
#include <cstdint>

#include "util/bytes.h"

namespace lmr::sha {

using Digest256 = std::array<std::uint8_t, 32>;

Digest256 Sha256(const std::uint8_t* data, std::size_t size);
// The container needs contiguous, one-byte elements, because size() is used as the byte count.
template <class Container>
Digest256 Sha256(const Container& c) {
  return Sha256(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
}

}  // namespace lmr::sha
