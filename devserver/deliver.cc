// How an answer leaves: plainly for the service's own answers; waited for, streamed from
// repeated pieces or cut short for answers that tests inject.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "service.h"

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

}  // namespace

void Deliver(const Answer& a, httplib::Response& res) {
  if (a.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
  res.status = a.status;
  for (const auto& [name, value] : a.headers) res.set_header(name.c_str(), value);
  if (a.parts.empty() && a.cut.empty()) {
    res.set_content(a.body, a.content_type);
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
