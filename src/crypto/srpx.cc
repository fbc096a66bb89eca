/*
 * Turns an e-mail address, a password and a Secret Key into the SRP secret x and runs the client
 * side of the exchange with it. Sign-in and registration both go through Prepare, which picks the
 * group before it computes x. Sign-in then builds a client tied to the session id and keeps x
 * beside it, while registration returns just the verifier. On the sign-in object the caller sends
 * HexA, passes the server's answer to SetB and then asks for SessionRawKey.
 */
#include "crypto/srpx.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

#include "base64/base64.h"
#include "crypto/kdf.h"
#include "crypto/muk.h"
#include "json/codec.h"
#include "text/unicode.h"

namespace lmr::crypto {
namespace {

std::array<std::uint8_t, 20> Sha1(ByteView data) {
  std::array<std::uint8_t, 20> out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha1(), nullptr);
  return out;
}

// Keeps leading zeros, two digits per byte, so 0x0A gives "0a" and 32 bytes give 64 digits. The
// hash input in ComputeX depends on that fixed width. Reserving the full size up front means
// growth leaves no stray copy of secret digits, so the caller has one buffer to wipe.
std::string LowerHex(ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct Prepared {
  std::string email;
  SecretString password;
  const srp::Group* group = nullptr;
  big::Int x;
};

// The steps the exchange and the registration verifier share: trim the e-mail address,
// normalise the password, choose the group, compute x.
Result<Prepared> Prepare(std::string_view email, std::string_view password,
                         const SecretKey& secret_key, const UserAuth& auth) {
  Prepared p;
  // ComputeX does not trim, so blanks typed around the address have to go here or they would
  // change x.
  p.email = text::TrimSpace(email);
  p.password = NormalizePassword(password);
  auto group = SRPGroupForUserAuth(auth.Method);
  if (!group) return Fail(group.error());
  p.group = *group;
  auto x = ComputeX(p.email, p.password, secret_key, auth);
  if (!x) return Fail(x.error());
  p.x = std::move(*x);
  return p;
}

}  // namespace

// Strips the prefix and looks up the rest, starting from id 5 as the default. "SRPg-3072" leaves
// "3072" and gives id 4; "SRPg-999" matches no row and "abc" has no prefix, so both stay at 5. A
// size that is listed but has no known group is an error and does not fall back to 4096 bits.
Result<const srp::Group*> SRPGroupForUserAuth(std::string_view method) {
  std::string_view size = "4096";
  if (method.starts_with("SRP-")) {
    size = method.substr(4);
  } else if (method.starts_with("SRPg-")) {
    size = method.substr(5);
  }
  static constexpr std::pair<std::string_view, int> kIds[] = {
      {"1024", 1}, {"1536", 2}, {"2048", 3}, {"3072", 4}, {"4096", 5}, {"6144", 6}, {"8192", 7},
  };
  int id = 5;
  for (const auto& [text, n] : kIds) {
    if (size == text) id = n;
  }
  const srp::Group* group = srp::KnownGroup(id);
  if (!group) return Fail("SRP group not found for method: " + std::string(method));
  return group;
}

// Stretches the password with PBKDF2 and XORs the result with the Secret Key's 32 HKDF bytes, so x
// depends on both secrets. The method decides whether the password is prehashed, and the algorithm
// decides how salt and address are mixed in; the choices are independent, giving four valid
// combinations. Both names are matched case-sensitively, and an unknown one fails before the
// costly derivation.
Result<big::Int> ComputeX(std::string_view email, std::string_view password,
                          const SecretKey& secret_key, const UserAuth& auth) {
  SecretString prepared = NormalizePassword(password);
  if (auth.Method.starts_with("SRP-")) {
    prepared = PrehashPassword(prepared);
  } else if (!auth.Method.starts_with("SRPg-")) {
    return Fail("Unknown SRP method");
  }
  const bool plain = auth.AlgString == kMUKAlgPBES2;
  if (!plain && auth.AlgString != kMUKAlgPBES2g) return Fail("Incompatible SRP algorithm");

  auto hkdf = secret_key.HKDF();
  if (!hkdf) return Fail(hkdf.error());
  auto salt = base64::RawURLDecodeStrict(auth.Salt);
  if (!salt) return Fail(salt.error());
  const std::string lower_email = text::ToLower(email);

  if (plain) {
    auto derived = PBKDF2SHA256(AsBytes(prepared), *salt, auth.Iterations, 32);
    if (!derived) return Fail(derived.error());
    SecretBytes p = Xor(*derived, *hkdf);
    // inner = SHA-1(email ":" hex(P)); x = SHA-1(salt || inner)
    SecretString text(lower_email.data(), lower_email.size());
    text += ':';
    std::string hex = LowerHex(p);
    text.append(hex.data(), hex.size());
    OPENSSL_cleanse(hex.data(), hex.size());
    auto inner = Sha1(AsBytes(text));
    SecretBytes outer_in(salt->begin(), salt->end());
    outer_in.insert(outer_in.end(), inner.begin(), inner.end());
    auto x = Sha1(outer_in);
    // The SHA-1 result is 20 bytes, so x is below 2^160 here, while the other branch yields up to
    // 256 bits. The number has to be built before the digest buffers are wiped.
    big::Int out = big::BigIntFromBytes(x);
    OPENSSL_cleanse(inner.data(), inner.size());
    OPENSSL_cleanse(x.data(), x.size());
    return out;
  }
  // The derived salt's info is the method text exactly as received.
  auto derived_salt = HKDFSHA256(*salt, AsBytes(lower_email), AsBytes(auth.Method), 32);
  if (!derived_salt) return Fail(derived_salt.error());
  auto derived = PBKDF2SHA256(AsBytes(prepared), *derived_salt, auth.Iterations, 32);
  if (!derived) return Fail(derived.error());
  return big::BigIntFromBytes(Xor(*derived, *hkdf));
}

Result<SRP> NewSRPWithEmailPasswordAccountKeyUserAuthSessionID(
    std::string_view email, std::string_view password, const SecretKey& secret_key,
    std::string_view method, std::string_view alg, std::uint32_t iterations, std::string_view salt,
    std::string_view session_id) {
  UserAuth auth{std::string(method), std::string(alg), iterations, std::string(salt)};
  auto prepared = Prepare(email, password, secret_key, auth);
  if (!prepared) return Fail(prepared.error());
  auto client =
      srp::SRP::NewClient(prepared->group, prepared->x, big::BigIntFromBytes(AsBytes(session_id)));
  if (!client) return Fail(client.error());
  // The client was built from prepared->x above; moving x out any earlier would hand it an emptied
  // number.
  return SRP(std::move(prepared->email), secret_key, std::move(auth), std::move(prepared->x),
             std::move(*client));
}

Result<big::Int> VerifierForEmailPasswordAccountKeyUserAuth(
    std::string_view email, std::string_view password, const SecretKey& secret_key,
    std::string_view method, std::string_view alg, std::uint32_t iterations,
    std::string_view salt) {
  UserAuth auth{std::string(method), std::string(alg), iterations, std::string(salt)};
  auto prepared = Prepare(email, password, secret_key, auth);
  if (!prepared) return Fail(prepared.error());
  // No session id is passed, because v = g^x mod N does not involve k and has to hold for later
  // sessions too.
  auto client = srp::SRP::NewClient(prepared->group, prepared->x);
  if (!client) return Fail(client.error());
  return client->Verifier();
}

Result<std::string> SRP::HexA() {
  auto a = srp_client_.EphemeralPublic();
  if (!a) return Fail(a.error());
  return a->ToHex();
}

Status SRP::SetB(std::string_view hex) {
  return srp_client_.SetOthersPublic(big::BigIntFromString(hex));
}

Result<SecretBytes> SRP::SessionRawKey() { return srp_client_.Key(); }

SRPComputedX SRP::ComputedX() const { return SRPComputedX{auth_, x_.ToHex()}; }

}  // namespace lmr::crypto

LMR_JSON_CODEC_DEFINE(lmr::crypto::SRPComputedX);
