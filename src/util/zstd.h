// Owning handles for libzstd's compression and decompression contexts.
#pragma once

#include <zstd.h>

#include <memory>

namespace lmr {

struct ZstdFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

using ZstdCompressor = std::unique_ptr<ZSTD_CCtx, ZstdFree>;
using ZstdDecompressor = std::unique_ptr<ZSTD_DCtx, ZstdFree>;

}  // namespace lmr
