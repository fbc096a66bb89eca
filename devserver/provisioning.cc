// What the stages of provisioning share: the checks of sealed records, the provisioning row of
// a person, and the right of the caller to act on it. The stages: provision_create.cc (a
// manager provisions and invites), provision_accept.cc (the person accepts),
// provision_handover.cc (the manager hands the keys over), provision_admin.cc (test controls).
#include "provisioning.h"

#include "crypto/random.h"
#include "db/groups.h"
#include "db/provisions.h"
#include "vaultstore.h"

namespace lmr::devserver {

// An encrypted key set: its id, its sealer, the sealed keys and the public key.
bool IsKeySet(const OJson* k) {
  return k != nullptr && !Str(*k, "uuid").empty() && !Str(*k, "encryptedBy").empty() &&
         IsPayload(Obj(*k, "encSymKey")) && IsPayload(Obj(*k, "encPriKey")) &&
         Obj(*k, "pubKey") != nullptr && Str(*Obj(*k, "pubKey"), "kid") == Str(*k, "uuid");
}

bool IsHex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// An SRP registration: method, algorithm, iterations, salt and verifier.
bool IsAuthRegistration(const OJson* a) {
  if (a == nullptr) return false;
  auto iterations = Unsigned(*a, "iterations");
  return !Str(*a, "method").empty() && !Str(*a, "alg").empty() && iterations && *iterations > 0 &&
         !Str(*a, "salt").empty() && IsHex(Str(*a, "v"));
}

void SetSignIn(db::UserRow& row, std::string key_format, std::string key_uuid, const OJson& auth,
               const OJson& keyset) {
  row.account_key_format = std::move(key_format);
  row.account_key_uuid = std::move(key_uuid);
  row.srp_method = Str(auth, "method");
  row.srp_alg = Str(auth, "alg");
  row.srp_iterations = static_cast<std::int64_t>(Unsigned(auth, "iterations").value_or(0));
  row.srp_salt = Str(auth, "salt");
  row.srp_verifier = Str(auth, "v");
  row.pub_key = Obj(keyset, "pubKey") != nullptr ? Obj(keyset, "pubKey")->dump() : "null";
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
