#include "server/model/account.h"

#include "json/value.h"

#include <array>

namespace lmr::model {
namespace {

constexpr std::array<std::string_view, 4> kAccountTypeLetters = {"B", "F", "I", "U"};
constexpr std::array<std::string_view, 9> kAttrNames = {
    "me", "users", "groups", "vaults", "tier", "user_flags", "invite", "billing", "settings"};

template <std::size_t N>
std::string_view At(const std::array<std::string_view, N>& table, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= N) return {};
  return table[static_cast<std::size_t>(i)];
}

}  // namespace

std::string_view AccountTypeLetter(AccountType type) {
  return At(kAccountTypeLetters, static_cast<int>(type));
}

std::string_view AccountAttrName(AccountAttr attr) {
  return At(kAttrNames, static_cast<int>(attr));
}

std::string AccountAttrString(const std::vector<AccountAttr>& attrs) {
  std::string out;
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    if (i > 0) out += ',';
    out += AccountAttrName(attrs[i]);
  }
  // A value outside the table leaves an empty name, and so a leading separator.
  std::size_t start = out.find_first_not_of(',');
  // An unlisted value followed by kMe and kUsers builds ",me,users", which is returned as
  // "me,users". If nothing but separators was built, the result is empty.
  return start == std::string::npos ? std::string() : out.substr(start);
}

AccountType AccountInfo::GetAccountType() const {
  for (std::size_t i = 0; i < kAccountTypeLetters.size(); ++i) {
    if (Type == kAccountTypeLetters[i]) return static_cast<AccountType>(i);
  }
  return AccountType::kUnknown;
}

// The pointer refers to a value held through Groups, so use it only while the record is alive and
// its groups unchanged. Entries that are not objects, or whose "type" is absent or not a string,
// are passed over.
const json::Value* AccountInfo::FindGroupByType(std::string_view type) const {
  for (const json::Box& box : Groups) {
    const json::Value& g = *box;
    if (!g.is_object()) continue;
    auto it = g.find("type");
    if (it != g.end() && it->is_string() && it->get_ref<const std::string&>() == type) return &g;
  }
  return nullptr;
}

std::string AccountInfo::String() const { return json::Marshal(*this); }

std::optional<UserVaultVersions> AccountOverview::FindVault(std::string_view uuid) const {
  for (const UserVaultVersions& v : Vaults) {
    // The comparison is exact, and with duplicate ids the earliest entry wins.
    if (v.UUID == uuid) return v;
  }
  return std::nullopt;
}

std::string AccountOverview::CommaText() const {
  std::string out;
  for (std::size_t i = 0; i < Vaults.size(); ++i) {
    if (i > 0) out += ',';
    out += Vaults[i].UUID;
  }
  return out;
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::AccountInfo);
LMR_JSON_CODEC_DEFINE(lmr::model::UserVaultVersions);
LMR_JSON_CODEC_DEFINE(lmr::model::UserOverview);
LMR_JSON_CODEC_DEFINE(lmr::model::BillingOverview);
LMR_JSON_CODEC_DEFINE(lmr::model::AccountOverview);
