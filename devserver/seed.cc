#include "seed.h"

#include <openssl/rand.h>

#include "base64/base64.h"
#include "crypto/keyset.h"
#include "crypto/muk.h"
#include "crypto/secretkey.h"
#include "crypto/srpx.h"
#include "crypto/symmetrickey.h"
#include "crypto/userauth.h"
#include "json/json.h"
#include "service.h"

namespace lmr::devserver {
namespace {

constexpr const char* kSRPMethod = "SRPg-4096";
constexpr std::string_view kMUKMethod = "PBES2g-HS256";

struct SeededJsonRecord {
  std::string address, email, password, secretKey, accountUuid, userUuid;
  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("address", &SeededJsonRecord::address),
                           json::Field("email", &SeededJsonRecord::email),
                           json::Field("password", &SeededJsonRecord::password),
                           json::Field("secretKey", &SeededJsonRecord::secretKey),
                           json::Field("accountUuid", &SeededJsonRecord::accountUuid),
                           json::Field("userUuid", &SeededJsonRecord::userUuid));
  }
};

Result<std::string> RandomSalt() {
  Bytes salt(16);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return Fail("no random bytes");
  return base64::RawURLEncode(salt);
}

// The primary key set as the client would make it, sealed under the master unlock key with
// the key id "mp"; its JSON and the public key's JSON.
struct PrimaryKeySet {
  std::string uuid;
  std::string body;
  std::string pub_key;
};

Result<PrimaryKeySet> MakePrimaryKeySet(const std::string& email, const std::string& password,
                                        const crypto::SecretKey& sk, std::uint32_t iterations) {
  auto set = crypto::NewRandomKeySet();
  if (!set) return Fail(set.error());
  auto salt = RandomSalt();
  if (!salt) return Fail(salt.error());
  auto muk = crypto::ComputeMUKForKeySet(kMUKMethod, *salt, iterations, email, password, sk);
  if (!muk) return Fail(muk.error());
  crypto::SymmetricKey muk_key = crypto::NewSymmetricKey(crypto::kMasterKeyID, *muk);
  auto enc = crypto::EncryptKeySetWithSymmetricKey(*set, muk_key);
  if (!enc) return Fail(enc.error());
  enc->EncSymKey.Alg = std::string(kMUKMethod);
  enc->EncSymKey.P2C = iterations;
  enc->EncSymKey.P2S = *salt;
  return PrimaryKeySet{enc->UUID, json::Marshal(*enc), json::Marshal(enc->PubKey)};
}

std::pair<std::string, std::string> SplitName(const std::string& name, const std::string& email) {
  std::string full = name.empty() ? email.substr(0, email.find('@')) : name;
  std::size_t space = full.find(' ');
  if (space == std::string::npos) return {full, ""};
  return {full.substr(0, space), full.substr(space + 1)};
}

// One person: Secret Key, SRP verifier and primary key set. Returns the Secret Key's text.
Result<std::string> AddUser(Store& store, const std::string& account_uuid,
                            const std::string& user_uuid, const std::string& email,
                            const std::string& password, const std::string& name,
                            std::uint32_t iterations) {
  auto existing = store.QueryOne("SELECT uuid FROM users WHERE email = ?", {email});
  if (!existing) return Fail(existing.error());
  if (*existing) return Fail("a user with the e-mail address " + email + " exists already");
  auto sk = crypto::GenerateSecretKey("A3");
  if (!sk) return Fail(sk.error());
  auto salt = RandomSalt();
  if (!salt) return Fail(salt.error());
  auto v = crypto::VerifierForEmailPasswordAccountKeyUserAuth(email, password, *sk, kSRPMethod,
                                                              kMUKMethod, iterations, *salt);
  if (!v) return Fail(v.error());
  auto keyset = MakePrimaryKeySet(email, password, *sk, iterations);
  if (!keyset) return Fail(keyset.error());
  auto [first, last] = SplitName(name, email);
  if (Status st = store.Exec(
          "INSERT INTO users (uuid, account_uuid, email, first_name, last_name, created_at, "
          "account_key_format, account_key_uuid, srp_method, srp_alg, srp_iterations, srp_salt, "
          "srp_verifier, pub_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {user_uuid, account_uuid, email, first, last, NowText(), std::string(sk->Format()),
           std::string(sk->UUID()), std::string(kSRPMethod), std::string(kMUKMethod),
           static_cast<std::int64_t>(iterations), *salt, v->ToHex(), keyset->pub_key});
      !st) {
    return Fail(st.error());
  }
  if (Status st = store.Exec("INSERT INTO keysets (uuid, user_uuid, seq, body) VALUES (?, ?, 1, ?)",
                             {keyset->uuid, user_uuid, keyset->body});
      !st) {
    return Fail(st.error());
  }
  return sk->String();
}

}  // namespace

Result<Seeded> SeedAccount(Store& store, const SeedRequest& req) {
  if (req.iterations == 0) return Fail("the iteration count must be at least 1");
  Seeded out;
  out.address = req.address.empty() ? "http://127.0.0.1:PORT" : req.address;
  out.email = req.email;
  out.password = req.password;
  out.accountUuid = NewId();
  out.userUuid = NewId();
  if (Status st = store.Begin(); !st) return Fail(st.error());
  auto body = [&]() -> Status {
    auto [first, last] = SplitName(req.name, req.email);
    std::string account_name = req.demo ? "Appleseed Family" : (first + "'s Account");
    if (Status st = store.Exec(
            "INSERT INTO accounts (uuid, name, type, created_at) VALUES (?, ?, ?, ?)",
            {out.accountUuid, account_name, std::string(req.demo ? "B" : "I"), NowText()});
        !st) {
      return st;
    }
    auto sk = AddUser(store, out.accountUuid, out.userUuid, req.email, req.password, req.name,
                      req.iterations);
    if (!sk) return Fail(sk.error());
    out.secretKey = *sk;
    if (req.demo) {
      // A second person, so that the people and groups commands have someone to show.
      auto other = AddUser(store, out.accountUuid, NewId(), "tom.appleseed@lumora.test",
                           req.password, "Tom Appleseed", req.iterations);
      if (!other) return Fail(other.error());
    }
    return {};
  }();
  if (!body) {
    store.Rollback();
    return Fail(body.error());
  }
  if (Status st = store.Commit(); !st) return Fail(st.error());
  return out;
}

std::string SeededJson(const Seeded& s) {
  return json::Marshal(
      SeededJsonRecord{s.address, s.email, s.password, s.secretKey, s.accountUuid, s.userUuid});
}

std::string SeededText(const Seeded& s) {
  return "address: " + s.address + "\nemail: " + s.email + "\npassword: " + s.password +
         "\nsecretKey: " + s.secretKey + "\naccountUuid: " + s.accountUuid +
         "\nuserUuid: " + s.userUuid + "\n";
}

}  // namespace lmr::devserver
