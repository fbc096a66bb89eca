// How an answer leaves: plainly for the service's own answers; waited for, streamed from
// repeated pieces or cut short for answers that tests inject.
#include <httplib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "service.h"
#include "text/ascii.h"

namespace lmr::devserver {
namespace {

constexpr std::size_t kRun = 4096;

// The body of an answer made of repeated pieces, produced a window at a time so that a body of
// many megabytes is never held whole.
class PieceStream {
 public:
  explicit PieceStream(const std::vector<std::pair<std::string, std::int64_t>>& parts) {
    for (const auto& [text, times] : parts) {
      if (times <= 0 || text.empty()) continue;
      auto n = static_cast<std::size_t>(times);
      size_ += text.size() * n;
      // A short piece repeated many times is copied out as runs of a few KiB, not a byte at a
      // time.
      std::size_t per_run = std::max<std::size_t>(1, std::min(n, kRun / text.size()));
      std::string run;
      for (std::size_t i = 0; i < per_run; ++i) run += text;
      parts_.emplace_back(run, n / per_run);
      if (n % per_run != 0) parts_.emplace_back(text, n % per_run);
    }
  }
  std::size_t size() const { return size_; }

  // Up to `n` bytes from `offset` on.
  std::string Read(std::size_t offset, std::size_t n) const {
    std::string out;
    std::size_t base = 0;
    for (const auto& [text, times] : parts_) {
      if (times <= 0 || text.empty()) continue;
      std::size_t len = text.size() * static_cast<std::size_t>(times);
      if (offset < base + len) {
        std::size_t at = offset - base;
        while (at < len && out.size() < n) {
          std::size_t in = at % text.size();
          std::size_t take = std::min(text.size() - in, n - out.size());
          out.append(text, in, take);
          at += take;
        }
        offset = base + at;
        if (out.size() == n) break;
      }
      base += len;
    }
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::int64_t>> parts_;
  std::size_t size_ = 0;
};

constexpr std::size_t kWindow = 64 * 1024;

// Whether Accept-Encoding lists zstd without refusing it ("zstd;q=0").
bool AcceptsZstd(const httplib::Request& req) {
  const std::string accepted = req.get_header_value("Accept-Encoding");
  std::string_view rest = accepted;
  while (!rest.empty()) {
    std::size_t comma = std::min(rest.find(','), rest.size());
    std::string_view entry = rest.substr(0, comma);
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    std::size_t semi = std::min(entry.find(';'), entry.size());
    if (!text::AsciiEqualFold(text::TrimBlanks(entry.substr(0, semi)), "zstd")) continue;
    std::string_view params = text::TrimBlanks(entry.substr(std::min(semi + 1, entry.size())));
    return !(params.starts_with("q=0") &&
             params.find_first_not_of("0.", 3) == std::string_view::npos);
  }
  return false;
}

// Sends the body zstd-compressed. A body given with a length is left alone by the HTTP
// library, which would otherwise compress it once more with gzip or brotli.
void SetZstdContent(const Answer& a, httplib::Response& res) {
  auto packed = std::make_shared<std::string>(ZSTD_compressBound(a.body.size()), '\0');
  std::size_t n = ZSTD_compress(packed->data(), packed->size(), a.body.data(), a.body.size(),
                                ZSTD_CLEVEL_DEFAULT);
  if (ZSTD_isError(n)) {
    res.set_content(a.body, a.content_type);
    return;
  }
  packed->resize(n);
  res.set_header("Content-Encoding", "zstd");
  res.set_content_provider(
      n, a.content_type,
      [packed](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(packed->data() + offset, std::min(length, packed->size() - offset));
      });
}

}  // namespace

void Deliver(const Answer& a, const httplib::Request& req, httplib::Response& res) {
  if (a.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
  res.status = a.status;
  for (const auto& [name, value] : a.headers) res.set_header(name.c_str(), value);
  if (a.parts.empty() && a.cut.empty()) {
    if (AcceptsZstd(req) && !res.has_header("Content-Encoding")) {
      SetZstdContent(a, res);
    } else {
      res.set_content(a.body, a.content_type);
    }
    return;
  }
  auto body = std::make_shared<PieceStream>(
      a.parts.empty() ? std::vector<std::pair<std::string, std::int64_t>>{{a.body, 1}} : a.parts);
  // With a cut, only the first half leaves; the provider then fails, which closes the
  // connection.
  const std::size_t sent = a.cut.empty() ? body->size() : body->size() / 2;
  if (a.cut == "chunked") {
    res.set_chunked_content_provider(
        a.content_type, [body, sent](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= sent) return false;
          std::string piece = body->Read(offset, std::min(kWindow, sent - offset));
          return sink.write(piece.data(), piece.size());
        });
    return;
  }
  res.set_content_provider(
      body->size(), a.content_type,
      [body, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset >= sent) return false;
        std::string piece = body->Read(offset, std::min({kWindow, length, sent - offset}));
        return sink.write(piece.data(), piece.size());
      });
}

}  // namespace lmr::devserver
