// RSA-OAEP key pairs and public keys in byte and JSON Web Key ("RSA") forms, sealing to them,
// and the public-key fingerprint.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/message.h"
#include "crypto/secrettext.h"
#include "json/json.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::jwk {

using ByteView = std::span<const std::uint8_t>;

// The OAEP variant, which also fixes the hash for OAEP and MGF1.
enum class RsaOaepAlg : int {
  kNone = 0,       // "": no hash; refused by encryption and decryption
  kRsaOaep = 1,    // "RSA-OAEP": SHA-1
  kRsaOaep256 = 2  // "RSA-OAEP-256": SHA-256
};

std::string_view RsaOaepAlgName(RsaOaepAlg alg);
// The value whose name equals `name` exactly; kNone for any other name.
RsaOaepAlg InitRsaOaepAlg(std::string_view name);

struct Fingerprint {
  std::array<std::uint8_t, 24> Data{};  // never serialised
  std::string Kind;
  std::string KID;
  std::vector<std::string> Uses;
  std::string Legible;  // eight groups of 6 hex digits separated by blanks
  std::string OwnerUUID;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("kty", &Fingerprint::Kind), json::Field("kid", &Fingerprint::KID),
        json::Field("keyOps", &Fingerprint::Uses), json::Field("legible", &Fingerprint::Legible),
        json::Field("owner", &Fingerprint::OwnerUUID));
  }
};

// A public key; E and N are minimal unsigned big-endian bytes.
struct PubKey {
  RsaOaepAlg Alg = RsaOaepAlg::kNone;
  std::string KID;
  Bytes E;
  Bytes N;

  // RSA-OAEP with the algorithm's hash and an empty label; `data` is padded base64url. Only a
  // key that passes CheckForEncryption is encrypted to.
  Result<JwkMessage> Encrypt(ByteView plaintext) const;
  // Whether this is a public key worth encrypting to, checked as RFC 8017 and NIST SP 800-56B
  // check one: a modulus of 2,048 to 16,384 bits, odd, neither prime nor a prime power and
  // without small factors; an odd exponent with 65,537 <= e < 2^256. The error names the key id.
  Status CheckForEncryption() const;
  // Always fails: "Cannot decrypt with a public key".
  Result<SecretBytes> Decrypt(const JwkMessage& message) const;
  // Fingerprint with the single use "encrypt".
  jwk::Fingerprint Fingerprint() const;
};

// A two-prime key pair.
struct RsaOaep : PubKey {
  SecretBytes D, Dp, Dq, P, Q, Qi;

  // The payload's kid must be this key's; its enc is not examined, this key's algorithm decides.
  Result<SecretBytes> Decrypt(const JwkMessage& message) const;

 private:
  // OpenSSL's form of the key, built by the first Decrypt and shared by copies: building it,
  // with its blinding values, costs as much as a decryption, and a listing opens one vault key
  // per vault. It carries a digest of the members it was built from and is built again when
  // they no longer match.
  struct Built;
  mutable std::shared_ptr<const Built> built_;
};

// The public key in JSON form.
struct PubKeyMsg {
  std::string Alg;
  bool Ext = false;
  std::string E;
  std::string N;
  std::vector<std::string> KeyOps;
  std::string Kty;
  std::string KID;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("alg", &PubKeyMsg::Alg), json::Field("ext", &PubKeyMsg::Ext),
                        json::Field("e", &PubKeyMsg::E), json::Field("n", &PubKeyMsg::N),
                        json::Field("key_ops", &PubKeyMsg::KeyOps),
                        json::Field("kty", &PubKeyMsg::Kty), json::Field("kid", &PubKeyMsg::KID));
  }

  // e and n decoded leniently; the first member that does not decode is named in the error.
  Result<PubKey> Key() const;
  // Fingerprint of the decoded key with key_ops as uses; empty Data and Legible when e or n
  // does not decode.
  jwk::Fingerprint Fingerprint() const;
  // {"pubKey":{...},"fingerprint":"..."}; the fingerprint is left out when empty.
  std::string ToJSON() const;
};

// The key pair in JSON form: the public members, then the private ones.
struct RsaOaepMessage : PubKeyMsg {
  crypto::SecretText D, DP, DQ, P, Q, QI;

  static constexpr auto JsonFields() {
    return json::Concat(
        PubKeyMsg::JsonFields(),
        json::Fields(json::Field("d", &RsaOaepMessage::D), json::Field("dp", &RsaOaepMessage::DP),
                     json::Field("dq", &RsaOaepMessage::DQ), json::Field("p", &RsaOaepMessage::P),
                     json::Field("q", &RsaOaepMessage::Q), json::Field("qi", &RsaOaepMessage::QI)));
  }

  // Decodes d, dp, dq, e, n, p, q, qi in that order; the first failure is returned.
  Result<RsaOaep> Key() const;
  // Compact JSON with the private members.
  SecretBytes Bytes() const;
  // ToJSON and Fingerprint come from PubKeyMsg and cover the public part only.
};

// A new 2048-bit key pair (exponent 65537) under the short form of a new UUID.
Result<RsaOaep> NewRsaOaep(RsaOaepAlg alg);
// The same in JSON form.
Result<RsaOaepMessage> NewRsaOaepMessage(RsaOaepAlg alg);
RsaOaepMessage RsaOaepMessageFromKey(const RsaOaep& key);
PubKeyMsg PubKeyMsgFromPubKey(const PubKey& key);

}  // namespace lmr::jwk

LMR_JSON_CODEC(lmr::jwk::Fingerprint);
LMR_JSON_CODEC(lmr::jwk::PubKeyMsg);
LMR_JSON_CODEC(lmr::jwk::RsaOaepMessage);
