// The cryptographic random source.
#pragma once

#include <cstddef>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::crypto {

// `size` bytes from the operating system's cryptographic random source.
Result<SecretBytes> RandomBytes(std::size_t size);

}  // namespace lmr::crypto
