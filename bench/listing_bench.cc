// Reading one vault's overview listing (500 items, as the service sends them once opened) into
// the item records: lmr's own reader against simdjson's On-Demand reader filling the same
// records. The simdjson case is built only where the library is installed; it reads only the
// keys a listing carries and checks less than lmr's reader does, so it is a lower bound.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "base64/base64.h"
#include "json/json.h"
#include "server/model/vaultitem.h"

#ifdef LMR_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using lmr::model::VaultItem;
using lmr::model::VaultItemsResponse;

// Builds the text that both readers are timed on. The generator has a fixed seed and the C++
// standard fixes the sequence of std::mt19937, so each call with the same count draws the same
// values and the two benchmarks parse the same input.
std::string MakeListing(int items) {
  std::mt19937 rng(7);
  auto id = [&] {
    std::string s;
    // The alphabet has 32 letters and the generator yields 32-bit values, so the remainder picks
    // each letter equally often.
    for (int i = 0; i < 26; ++i) s += "abcdefghijklmnopqrstuvwxyz234567"[rng() % 32];
    return s;
  };
  const auto when = *lmr::Time::Parse("2026-12-16T19:09:21.898336871Z");
  VaultItemsResponse listing;
  listing.ContentVersion = 3;
  listing.BatchComplete = true;
  for (int i = 0; i < items; ++i) {
    VaultItem item;
    item.UUID = id();
    item.TemplateUuid = "001";
    item.Trashed = "N";
    item.CreatedAt = item.UpdatedAt = when;
    item.ChangerUuid = id();
    item.ItemVersion = 1;
    item.EncryptedBy = id();
    // Unpadded base64 makes 16 characters of the 12 bytes and 227 of the 170, so the data field is
    // the longest string in an item. The bytes are random, and nothing in this benchmark decrypts
    // them.
    lmr::Bytes iv(12), data(170);
    for (auto& b : iv) b = static_cast<std::uint8_t>(rng());
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    item.EncOverview = lmr::jwk::JwkMessage{item.EncryptedBy, "A256GCM", "b5+jwk+json",
                                            lmr::base64::RawURLEncode(iv),
                                            lmr::base64::RawURLEncode(data)};
    listing.Items.push_back(std::move(item));
  }
  return lmr::json::Marshal(listing);
}

constexpr int kItems = 500;

void BM_ListingLmrReader(benchmark::State& state) {
  const std::string text = MakeListing(kItems);
  for (auto _ : state) {
    VaultItemsResponse listing;
    // The listing is declared inside the loop, so each pass fills an empty one and its destruction
    // is timed as well. The count check keeps a reader that stops early from passing as a fast
    // one.
    if (!lmr::json::UnmarshalInto(text, listing) || listing.Items.size() != kItems) {
      state.SkipWithError("the listing did not read back");
      // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
      break;
    }
    benchmark::DoNotOptimize(listing);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ListingLmrReader)->Unit(benchmark::kMicrosecond);

#ifdef LMR_BENCH_SIMDJSON
namespace od = simdjson::ondemand;

// The get call returns an error code, and zero means success, so a true condition here is a
// failure. The view points into the parser's buffer, which is why the text is copied out.
bool ReadString(od::value v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return false;
  out.assign(s);
  return true;
}

bool ReadCount(od::value v, std::uint32_t& out) {
  std::uint64_t n = 0;
  // A count must fit 32 bits: 4294967295 is taken, 4294967296 is refused instead of being wrapped
  // to 0 by the cast below.
  if (v.get_uint64().get(n) || n > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

// Calls `read(key, value)` for each member of the object `source` holds (a value or a whole
// document); false as soon as anything is not as expected.
template <class Source, class Read>
bool EachField(Source& source, Read read) {
  // On-Demand parses while it walks forward, so `read` has to use the value before the loop moves
  // to the next field; a value kept for later would no longer be readable.
  od::object o;
  if (source.get_object().get(o)) return false;
  for (auto field : o) {
    std::string_view key;
    od::value value;
    if (field.unescaped_key().get(key) || field.value().get(value)) return false;
    if (!read(key, value)) return false;
  }
  return true;
}

bool ReadMessage(od::value v, lmr::jwk::JwkMessage& m) {
  return EachField(v, [&](std::string_view key, od::value value) {
    // An unknown key selects the null pointer, which makes the return below false and fails the
    // whole read.
    std::string* out = key == "kid"    ? &m.KID
                       : key == "enc"  ? &m.Enc
                       : key == "cty"  ? &m.Cty
                       : key == "iv"   ? &m.IV
                       : key == "data" ? &m.Data
                                       : nullptr;
    return out && ReadString(value, *out);
  });
}

// Fills one item, taking keys in whatever order they come. An unknown key ends the read with
// false, but a missing key goes unnoticed and leaves its member at the default.
bool ReadItem(od::value v, VaultItem& item) {
  return EachField(v, [&](std::string_view key, od::value value) {
    if (key == "uuid") return ReadString(value, item.UUID);
    if (key == "templateUuid") return ReadString(value, item.TemplateUuid);
    if (key == "trashed") return ReadString(value, item.Trashed);
    if (key == "changerUuid") return ReadString(value, item.ChangerUuid);
    if (key == "encryptedBy") return ReadString(value, item.EncryptedBy);
    if (key == "createdAt" || key == "updatedAt") {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      auto t = lmr::Time::Parse(text);
      if (!t) return false;
      (key == "createdAt" ? item.CreatedAt : item.UpdatedAt) = *t;
      return true;
    }
    if (key == "itemVersion") return ReadCount(value, item.ItemVersion);
    // The optional has to hold a message before ReadMessage can fill it in place.
    if (key == "encOverview") return ReadMessage(value, item.EncOverview.emplace());
    return false;
  });
}

// The parser and the text are the caller's because the document refers to both while it is walked.
// Passing the parser in also lets its buffers be reused from one pass to the next.
bool ReadListing(od::parser& parser, const simdjson::padded_string& text,
                 VaultItemsResponse& listing) {
  od::document doc;
  if (parser.iterate(text).get(doc)) return false;
  return EachField(doc, [&](std::string_view key, od::value value) {
    if (key == "items") {
      od::array items;
      if (value.get_array().get(items)) return false;
      for (auto element : items) {
        od::value v;
        // The item is added first and filled in place, so nothing is moved afterwards. After a
        // failure the last item may be half filled, and the caller must drop the listing.
        if (element.get(v) || !ReadItem(v, listing.Items.emplace_back())) return false;
      }
      return true;
    }
    if (key == "contentVersion") return ReadCount(value, listing.ContentVersion);
    if (key == "batchComplete") return !value.get_bool().get(listing.BatchComplete);
    return false;
  });
}

void BM_ListingSimdjsonOnDemand(benchmark::State& state) {
  // simdjson reads in blocks that may run past the end of the text, so it needs a padded copy.
  // That copy is made before the loop and is not timed.
  const simdjson::padded_string text(MakeListing(kItems));
  od::parser parser;
  for (auto _ : state) {
    VaultItemsResponse listing;
    if (!ReadListing(parser, text, listing) || listing.Items.size() != kItems) {
      state.SkipWithError("the listing did not read back");
      break;
    }
    benchmark::DoNotOptimize(listing);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ListingSimdjsonOnDemand)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
