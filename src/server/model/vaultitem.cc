#include "server/model/vaultitem.h"

#include "json/codec.h"
#include "json/each.h"

namespace lmr::model {

namespace {

// The quick reading of a listing: each item goes to `take` as soon as it is read. False when
// the text is not one this reader takes (the whole reading then decides).
bool ReadListingQuickly(std::string_view text, const std::function<void(VaultItem&)>& take) {
  VaultItemsResponseOf<json::EachOf<VaultItem>> listing;
  listing.Items.Take = [&](VaultItem& item) {
    take(item);
    return true;
  };
  return json::ReadText(text, listing);
}

}  // namespace

Status ReadListing(std::string_view text, const std::function<Status(VaultItem& item)>& take) {
  std::size_t handed = 0;
  Status taken;
  if (ReadListingQuickly(text, [&](VaultItem& item) {
        if (taken) taken = take(item);
        ++handed;
      })) {
    return taken;
  }
  // What the quick reader does not take (an escaped key, say) is read whole, which also finds
  // the error of a listing that does not read; the items not yet handed go on from there.
  VaultItemsResponse whole;
  if (Status st = json::UnmarshalInto(text, whole); !st) return st;
  if (handed > 0) {
    // The items handed must be the whole reading's first ones. They are not when the listing
    // gives its items more than once (the last one counts): that listing is refused.
    std::size_t i = 0;
    bool same = true;
    ReadListingQuickly(text, [&](VaultItem& item) {
      same = same && i < whole.Items.size() && json::Marshal(item) == json::Marshal(whole.Items[i]);
      ++i;
    });
    if (!same || i != handed) return Fail("json: the listing gives its items more than once");
  }
  for (std::size_t i = handed; taken && i < whole.Items.size(); ++i) taken = take(whole.Items[i]);
  return taken;
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::FileReference);
LMR_JSON_CODEC_DEFINE(lmr::model::VaultItem);
LMR_JSON_CODEC_DEFINE(lmr::model::VaultItemResponse);
LMR_JSON_CODEC_DEFINE(lmr::model::VaultItemsResponse);
