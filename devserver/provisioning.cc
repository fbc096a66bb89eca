// What the stages of provisioning share: the checks of sealed records, the provisioning row of
// a person, and the right of the caller to act on it. The stages: provision_create.cc (a
// manager provisions and invites), provision_accept.cc (the person accepts),
// provision_handover.cc (the manager hands the keys over), provision_admin.cc (test controls).
#include "provisioning.h"

#include "crypto/random.h"
#include "db/groups.h"
#include "db/provisions.h"
#include "json/codec.h"
#include "json/json.h"
#include "vaultstore.h"

namespace lmr::devserver {

bool IsHex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool IsAuthRegistration(const model::AuthRegistration& a) {
  return !a.Method.empty() && !a.Alg.empty() && a.Iterations > 0 && !a.Salt.empty() && IsHex(a.V);
}

void SetSignIn(db::UserRow& row, std::string key_format, std::string key_uuid,
               const model::AuthRegistration& auth, const model::EncryptedKeySet& keyset) {
  row.account_key_format = std::move(key_format);
  row.account_key_uuid = std::move(key_uuid);
  row.srp_method = auth.Method;
  row.srp_alg = auth.Alg;
  row.srp_iterations = auth.Iterations;
  row.srp_salt = auth.Salt;
  row.srp_verifier = auth.V;
  row.pub_key = json::Marshal(keyset.PubKey);
}

std::string RandomToken() {
  auto bytes = crypto::RandomBytes(32);
  // The random source failing is not something a test service can recover from.
  if (!bytes) std::abort();
  // Hex, not base64url: a token starting with "-" would be read as a flag on the command line.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : *bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

Result<std::vector<model::Group>> ProvisioningGroups(Store& store, const std::string& user_uuid) {
  auto groups = db::GroupsOfMember(store, user_uuid);
  if (!groups) return Fail(groups.error());
  std::vector<model::Group> out;
  for (model::Group& g : *groups) {
    if ((g.Permissions & model::kPermissionProvisionPeople) != 0 ||
        g.Type == model::kGroupTypeOwners) {
      out.push_back(std::move(g));
    }
  }
  return out;
}

// The checks every manager-side endpoint makes: the caller provisions in this account, and the
// person named in the path is a provisioning of that account.
Result<std::optional<Answer>> CheckProvisioner(Store& store_, const Call& c, Provision* out) {
  auto groups = ProvisioningGroups(store_, c.session->user_uuid);
  if (!groups) return Fail(groups.error());
  if (groups->empty()) {
    return std::optional<Answer>(NotPermitted());
  }
  if (out == nullptr) return std::optional<Answer>();
  auto account = AccountOf(store_, c.session->user_uuid);
  if (!account) return Fail(account.error());
  auto p = db::FindProvision(store_, c.Param(1));
  if (!p) return Fail(p.error());
  if (!*p || (*p)->account_uuid != *account) return std::optional<Answer>(NotFound());
  *out = std::move(**p);
  return std::optional<Answer>();
}

}  // namespace lmr::devserver
