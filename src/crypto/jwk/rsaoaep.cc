/*
 * Converts RSA keys between three forms, raw big-endian bytes, JSON members in base64url and
 * OpenSSL key objects, and uses the last to encrypt and decrypt with OAEP. Encryption checks the
 * public key, builds an OpenSSL key and runs it through a context from OaepContext. Decryption
 * takes the same path but keeps the built key for later calls, guarded by a digest of the members
 * it came from. Generation goes the other way, reading the members out of a new OpenSSL key.
 * Temporary copies of private members are held in SecretBytes or wiped after use.
 */
#include "crypto/jwk/rsaoaep.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "base64/base64.h"
#include "crypto/sha/sha.h"
#include "json/codec.h"
#include "util/quote.h"
#include "uuid/uuid.h"

namespace lmr::jwk {
namespace {

// The size of generated keys. It equals the least size accepted for encryption, so lowering it
// would produce keys that CheckForEncryption refuses.
constexpr int kModulusBits = 2048;
// The moduli a public key may have to be encrypted to: below 2,048 bits RSA no longer gives
// 112 bits of security; above 16,384 bits the key can only be meant to make us spend time.
constexpr std::size_t kLeastModulusBits = 2048;
constexpr std::size_t kMostModulusBits = 16384;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
// BN_clear_free wipes the number before freeing it, since the same type also carries private
// members.
struct BnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The platform's error text for a failed RSA operation; the error queue is left empty.
Error RsaError(std::string_view what) {
  // Takes the newest entry without removing it; the queue is emptied only after the reason has
  // been copied. With no entry or no known reason the text ends after `what`, as in "crypto/rsa:
  // invalid key".
  unsigned long code = ERR_peek_last_error();
  std::string text = "crypto/rsa: " + std::string(what);
  if (code != 0) {
    if (const char* reason = ERR_reason_error_string(code)) text += ": " + std::string(reason);
  }
  ERR_clear_error();
  return Error(text);
}

// OaepContext uses the hash chosen here for both OAEP and MGF1. kNone leaves the switch and
// becomes an error, so a key with an unknown algorithm is stopped here.
Result<const EVP_MD*> HashFor(RsaOaepAlg alg) {
  switch (alg) {
    case RsaOaepAlg::kRsaOaep:
      return EVP_sha1();
    case RsaOaepAlg::kRsaOaep256:
      return EVP_sha256();
    case RsaOaepAlg::kNone:
      break;
  }
  return Fail("crypto/rsa: the key names no RSA-OAEP algorithm, so no hash can be chosen");
}

// Reads the bytes as an unsigned big-endian number; an empty view gives zero. The result is null
// when allocation fails, which `push` in BuildKey checks.
Bn ToBn(ByteView b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// Builds an OpenSSL key from its parts; with `priv` the private members are included.
Result<Pkey> BuildKey(const PubKey& pub, const RsaOaep* priv) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld) return Fail(RsaError("cannot build key"));
  // The builder keeps only pointers to the numbers until OSSL_PARAM_BLD_to_param runs, so this
  // vector must own them until then. Growing it moves the smart pointers but not the numbers they
  // point to.
  std::vector<Bn> nums;
  auto push = [&](const char* name, ByteView bytes) {
    nums.push_back(ToBn(bytes));
    return nums.back() && OSSL_PARAM_BLD_push_BN(bld.get(), name, nums.back().get()) == 1;
  };
  bool ok = push(OSSL_PKEY_PARAM_RSA_N, pub.N) && push(OSSL_PKEY_PARAM_RSA_E, pub.E);
  if (ok && priv != nullptr) {
    ok = push(OSSL_PKEY_PARAM_RSA_D, priv->D) && push(OSSL_PKEY_PARAM_RSA_FACTOR1, priv->P) &&
         push(OSSL_PKEY_PARAM_RSA_FACTOR2, priv->Q) &&
         push(OSSL_PKEY_PARAM_RSA_EXPONENT1, priv->Dp) &&
         push(OSSL_PKEY_PARAM_RSA_EXPONENT2, priv->Dq) &&
         push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, priv->Qi);
  }
  if (!ok) return Fail(RsaError("cannot build key"));
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  // The null checks come first because the later calls use both objects. The selection decides
  // whether OpenSSL takes the private members or only n and e.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    return Fail(RsaError("invalid key"));
  }
  return Pkey(raw);
}

// The operation has to be initialised before padding and hashes can be set. No label is set, so it
// stays empty. OpenSSL reports some failures with negative values, hence the comparison with 1
// rather than a test for zero.
Result<PkeyCtx> OaepContext(EVP_PKEY* key, const EVP_MD* md, bool encrypt) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx ||
      (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) != 1) {
    return Fail(RsaError(encrypt ? "encryption error" : "decryption error"));
  }
  return ctx;
}

// OpenSSL allocates the number because `raw` starts as null, and Bn then wipes and frees it.
// BN_num_bytes counts no leading zeros, so 65537 gives the three bytes 01 00 01. `Out` is Bytes
// for public members and SecretBytes for private ones.
template <class Out>
bool GetParam(EVP_PKEY* key, const char* name, Out& out) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
  Bn bn(raw);
  out.assign(static_cast<std::size_t>(BN_num_bytes(bn.get())), 0);
  BN_bn2bin(bn.get(), out.data());
  return true;
}

Result<Bytes> Decode(std::string_view member, std::string_view text) {
  auto b = base64::RawURLDecode(text);
  if (!b)
    return Fail("invalid RSA key member \"" + std::string(member) + "\": " + b.error().Message());
  return b;
}

// Hashes the length of e in decimal text, a zero byte, e and then n. For e = 65537 the input
// starts with '3', 00, 01 00 01. The length marks where e ends and n begins. Changing this layout
// would change the fingerprint of every key.
jwk::Fingerprint MakeFingerprint(const Bytes& e, const Bytes& n, std::vector<std::string> uses) {
  Bytes input = ToBytes(std::to_string(e.size()));
  input.push_back(0);
  input.insert(input.end(), e.begin(), e.end());
  input.insert(input.end(), n.begin(), n.end());
  auto digest = sha::Sha256(input);

  jwk::Fingerprint fp;
  // Only the first 24 of the 32 digest bytes are kept.
  std::copy_n(digest.begin(), fp.Data.size(), fp.Data.begin());
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < fp.Data.size(); ++i) {
    // A blank goes before bytes 3, 6 and so on up to 21, which makes 8 groups of 6 digits: 48
    // digits and 7 blanks, 55 characters.
    if (i > 0 && i % 3 == 0) fp.Legible += ' ';
    fp.Legible += kHex[fp.Data[i] >> 4];
    fp.Legible += kHex[fp.Data[i] & 15];
  }
  fp.Kind = "RSA";
  fp.Uses = uses.empty() ? std::vector<std::string>{"encrypt"} : std::move(uses);
  return fp;
}

// The shape of what PubKeyMsg::ToJSON writes: the public key with its legible fingerprint beside
// it.
struct PubKeyFingerOutput {
  PubKeyMsg PubKey;
  std::string Fingerprint;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("pubKey", &PubKeyFingerOutput::PubKey),
        json::Field("fingerprint", &PubKeyFingerOutput::Fingerprint, json::kOmitEmpty));
  }
};

}  // namespace

std::string_view RsaOaepAlgName(RsaOaepAlg alg) {
  switch (alg) {
    case RsaOaepAlg::kRsaOaep:
      return "RSA-OAEP";
    case RsaOaepAlg::kRsaOaep256:
      return "RSA-OAEP-256";
    case RsaOaepAlg::kNone:
      break;
  }
  return "";
}

// Compares against RsaOaepAlgName, so the spellings stand in one place. A new variant must also be
// added to this list, or its name would be read as kNone.
RsaOaepAlg InitRsaOaepAlg(std::string_view name) {
  for (RsaOaepAlg alg : {RsaOaepAlg::kRsaOaep, RsaOaepAlg::kRsaOaep256}) {
    if (RsaOaepAlgName(alg) == name) return alg;
  }
  return RsaOaepAlg::kNone;
}

namespace {

// The bytes without their leading zeros.
ByteView Minimal(ByteView b) {
  while (!b.empty() && b.front() == 0) b = b.subspan(1);
  // Empty when all bytes were zero. The view still points into the caller's bytes.
  return b;
}

// Needs a view without leading zeros. 256 bytes starting with 0x80 give 255 * 8 + 8 = 2048 bits;
// starting with 0x7f they give 2047, which is one too few for encryption.
std::size_t BitLength(ByteView minimal) {
  if (minimal.empty()) return 0;
  return (minimal.size() - 1) * 8 + static_cast<std::size_t>(std::bit_width(minimal.front()));
}

}  // namespace

// Runs the cheap checks on the bytes first and leaves the costly OpenSSL check to the end, so an
// oversized modulus never reaches it. The size checks also guard the back() calls, which need at
// least one byte.
Status PubKey::CheckForEncryption() const {
  auto refuse = [this](const std::string& why) -> Status {
    return Fail("refusing to encrypt to RSA public key " + Quote(KID) + ": " + why);
  };
  ByteView n = Minimal(N);
  ByteView e = Minimal(E);
  std::size_t n_bits = BitLength(n);
  if (n_bits < kLeastModulusBits || n_bits > kMostModulusBits) {
    return refuse("its modulus has " + std::to_string(n_bits) + " bits, not 2048 to 16384");
  }
  if ((n.back() & 1) == 0) return refuse("its modulus is even");
  // 65,537 is 0x010001: the smallest exponent allowed has three bytes.
  static constexpr std::uint8_t kLeastExponent[] = {0x01, 0x00, 0x01};
  // Byte order matches numeric order only at equal length, so the comparison is limited to three
  // bytes. 01 00 00 (65536) is refused and 01 00 01 passes; an exponent of 3 has one byte and
  // fails on length.
  if (e.size() < 3 ||
      (e.size() == 3 && std::ranges::lexicographical_compare(e, ByteView(kLeastExponent)))) {
    return refuse("its exponent is below 65537");
  }
  // Without leading zeros, 33 bytes mean a value of at least 2^256.
  if (e.size() > 32) return refuse("its exponent is 2^256 or more");
  if ((e.back() & 1) == 0) return refuse("its exponent is even");
  // What is left of the standard check (no small factors, not a prime or a prime power) is
  // OpenSSL's own public key check.
  auto key = BuildKey(*this, nullptr);
  if (!key) return refuse(key.error().Message());
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->get(), nullptr));
  if (!ctx || EVP_PKEY_public_check(ctx.get()) != 1) {
    // This refusal has its own text and bypasses RsaError, so the queue is emptied here. A
    // leftover entry could otherwise show up as the reason for a later failure.
    ERR_clear_error();
    return refuse("its modulus fails the public key check (a small factor, a prime or a power)");
  }
  return {};
}

Result<JwkMessage> PubKey::Encrypt(ByteView plaintext) const {
  if (Status st = CheckForEncryption(); !st) return Fail(st.error());
  auto md = HashFor(Alg);
  if (!md) return Fail(md.error());
  auto key = BuildKey(*this, nullptr);
  if (!key) return Fail(key.error());
  auto ctx = OaepContext(key->get(), *md, true);
  if (!ctx) return Fail(ctx.error());
  std::size_t size = 0;
  // With no output buffer the call only reports the space needed, 256 bytes for a 2,048-bit key.
  // The second call encrypts. OAEP limits the plaintext: with that key, 190 bytes for SHA-256 and
  // 214 for SHA-1; longer input ends in "encryption error".
  if (EVP_PKEY_encrypt(ctx->get(), nullptr, &size, plaintext.data(), plaintext.size()) != 1) {
    return Fail(RsaError("encryption error"));
  }
  Bytes out(size);
  if (EVP_PKEY_encrypt(ctx->get(), out.data(), &size, plaintext.data(), plaintext.size()) != 1) {
    return Fail(RsaError("encryption error"));
  }
  out.resize(size);
  JwkMessage m;
  m.KID = KID;
  m.Enc = std::string(RsaOaepAlgName(Alg));
  m.Cty = std::string(kContentType);
  m.Data = base64::URLEncode(out);
  return m;
}

// Not virtual: RsaOaep::Decrypt hides it, but a key pair used through a PubKey reference still
// ends up here.
Result<SecretBytes> PubKey::Decrypt(const JwkMessage&) const {
  return Fail("Cannot decrypt with a public key");
}

jwk::Fingerprint PubKey::Fingerprint() const { return MakeFingerprint(E, N, {"encrypt"}); }

// Defined here so that the header needs no OpenSSL types. Copies of a key share one object through
// a pointer to const, so a changed key gets a new object and leaves its copies' one alone.
struct RsaOaep::Built {
  Pkey Key;
  sha::Digest256 Members;
};

namespace {

// A digest of every member a built key is made from, each with its length before it.
sha::Digest256 MembersDigest(const RsaOaep& key) {
  // Lengths are written as four big-endian bytes, 256 as 00 00 01 00. Without them, moving a byte
  // from the end of P to the start of Q would leave the digest unchanged. Alg and KID are left out
  // because the built key does not depend on them.
  SecretBytes all;
  for (ByteView part : {ByteView(key.N), ByteView(key.E), ByteView(key.D), ByteView(key.P),
                        ByteView(key.Q), ByteView(key.Dp), ByteView(key.Dq), ByteView(key.Qi)}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      all.push_back(static_cast<std::uint8_t>(part.size() >> shift));
    }
    all.insert(all.end(), part.begin(), part.end());
  }
  return sha::Sha256(all);
}

}  // namespace

Result<SecretBytes> RsaOaep::Decrypt(const JwkMessage& message) const {
  if (message.KID != KID) {
    return Fail("Attempting to decrypt message with KID " + message.KID + " using KID " + KID +
                ". Client used wrong Key.");
  }
  auto md = HashFor(Alg);
  if (!md) return Fail(md.error());
  auto data = base64::RawURLDecode(message.Data);
  if (!data) return Fail(data.error());
  sha::Digest256 members = MembersDigest(*this);
  // The members are public and may change between calls, so the digest is compared each time. If
  // building fails, the earlier object stays in place.
  if (!built_ || built_->Members != members) {
    auto key = BuildKey(*this, this);
    if (!key) return Fail(key.error());
    built_ = std::make_shared<const Built>(Built{std::move(*key), members});
  }
  auto ctx = OaepContext(built_->Key.get(), *md, false);
  if (!ctx) return Fail(ctx.error());
  std::size_t size = 0;
  // The size reported here is an upper bound. The second call sets the real plaintext length, to
  // which the buffer is then cut.
  if (EVP_PKEY_decrypt(ctx->get(), nullptr, &size, data->data(), data->size()) != 1) {
    return Fail(RsaError("decryption error"));
  }
  SecretBytes out(size);
  if (EVP_PKEY_decrypt(ctx->get(), out.data(), &size, data->data(), data->size()) != 1) {
    return Fail(RsaError("decryption error"));
  }
  out.resize(size);
  return out;
}

Result<PubKey> PubKeyMsg::Key() const {
  PubKey key;
  auto e = Decode("e", E);
  if (!e) return Fail(e.error());
  auto n = Decode("n", N);
  if (!n) return Fail(n.error());
  // An unknown name is no error here: it becomes kNone, and encryption or decryption fails later
  // in HashFor.
  key.Alg = InitRsaOaepAlg(Alg);
  key.KID = KID;
  key.E = std::move(*e);
  key.N = std::move(*n);
  return key;
}

jwk::Fingerprint PubKeyMsg::Fingerprint() const {
  auto key = Key();
  if (!key) {
    // Nothing to hash: the fingerprint stays without data or text.
    jwk::Fingerprint fp;
    fp.Kind = "RSA";
    fp.Uses = KeyOps.empty() ? std::vector<std::string>{"encrypt"} : KeyOps;
    return fp;
  }
  return MakeFingerprint(key->E, key->N, KeyOps);
}

std::string PubKeyMsg::ToJSON() const {
  // The copy takes only the PubKeyMsg part, so calling this on an RsaOaepMessage cannot bring
  // private members into the output.
  PubKeyFingerOutput out{*this, Fingerprint().Legible};
  return json::Marshal(out);
}

Result<RsaOaep> RsaOaepMessage::Key() const {
  RsaOaep key;
  // Private members go straight into wiped buffers, the decoded copy is cleansed.
  auto secret = [](std::string_view member, const crypto::SecretText& text,
                   SecretBytes& out) -> Status {
    auto b = Decode(member, text.view());
    if (!b) return Fail(b.error());
    out.assign(b->begin(), b->end());
    OPENSSL_cleanse(b->data(), b->size());
    return {};
  };
  if (auto st = secret("d", D, key.D); !st) return Fail(st.error());
  if (auto st = secret("dp", DP, key.Dp); !st) return Fail(st.error());
  if (auto st = secret("dq", DQ, key.Dq); !st) return Fail(st.error());
  auto pub = PubKeyMsg::Key();
  if (!pub) return Fail(pub.error());
  // Assigns only the public base, so the private members decoded above are kept.
  static_cast<PubKey&>(key) = std::move(*pub);
  if (auto st = secret("p", P, key.P); !st) return Fail(st.error());
  if (auto st = secret("q", Q, key.Q); !st) return Fail(st.error());
  if (auto st = secret("qi", QI, key.Qi); !st) return Fail(st.error());
  return key;
}

SecretBytes RsaOaepMessage::Bytes() const {
  std::string text;
  // In a 2,048-bit key, n and d take 342 characters each and the other five private members about
  // 171 each, some 1,540 in all, so the reserved space is ample.
  text.reserve(4096);  // one allocation, so no copy of the key is left behind by growth
  json::Writer w(text);
  json::Write(w, *this);
  SecretBytes out(text.begin(), text.end());
  OPENSSL_cleanse(text.data(), text.size());
  return out;
}

// The algorithm is only recorded and plays no part in generation. No exponent is set, so OpenSSL
// uses its default, 65537.
Result<RsaOaep> NewRsaOaep(RsaOaepAlg alg) {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kModulusBits) != 1 ||
      EVP_PKEY_generate(ctx.get(), &raw) != 1) {
    return Fail(RsaError("key generation failed"));
  }
  // Takes ownership at once, so the early return below frees the key.
  Pkey pkey(raw);
  RsaOaep key;
  key.Alg = alg;
  key.KID = id->Short();
  if (!GetParam(pkey.get(), OSSL_PKEY_PARAM_RSA_N, key.N) ||
      !GetParam(pkey.get(), OSSL_PKEY_PARAM_RSA_E, key.E) ||
      !GetParam(pkey.get(), OSSL_PKEY_PARAM_RSA_D, key.D) ||
      !GetParam(pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, key.P) ||
      !GetParam(pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, key.Q) ||
      !GetParam(pkey.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, key.Dp) ||
      !GetParam(pkey.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, key.Dq) ||
      !GetParam(pkey.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key.Qi)) {
    return Fail(RsaError("key generation failed"));
  }
  return key;
}

Result<RsaOaepMessage> NewRsaOaepMessage(RsaOaepAlg alg) {
  auto key = NewRsaOaep(alg);
  if (!key) return Fail(key.error());
  return RsaOaepMessageFromKey(*key);
}

PubKeyMsg PubKeyMsgFromPubKey(const PubKey& key) {
  PubKeyMsg m;
  m.Alg = std::string(RsaOaepAlgName(key.Alg));
  m.Ext = true;
  m.E = base64::RawURLEncode(key.E);
  m.N = base64::RawURLEncode(key.N);
  // Fingerprint on this form therefore lists both uses, while PubKey::Fingerprint lists only
  // "encrypt"; the hash is the same.
  m.KeyOps = {"encrypt", "decrypt"};
  m.Kty = "RSA";
  m.KID = key.KID;
  return m;
}

RsaOaepMessage RsaOaepMessageFromKey(const RsaOaep& key) {
  RsaOaepMessage m;
  // The key pair is passed as its PubKey base, and the result fills only the public base of the
  // message.
  static_cast<PubKeyMsg&>(m) = PubKeyMsgFromPubKey(key);
  auto secret = [](const SecretBytes& b) {
    // The encoder returns an ordinary string, so that copy is wiped before the lambda returns.
    std::string text = base64::RawURLEncode(b);
    crypto::SecretText out(text);
    OPENSSL_cleanse(text.data(), text.size());
    return out;
  };
  m.D = secret(key.D);
  m.DP = secret(key.Dp);
  m.DQ = secret(key.Dq);
  m.P = secret(key.P);
  m.Q = secret(key.Q);
  m.QI = secret(key.Qi);
  return m;
}

}  // namespace lmr::jwk

LMR_JSON_CODEC_DEFINE(lmr::jwk::Fingerprint);
LMR_JSON_CODEC_DEFINE(lmr::jwk::PubKeyMsg);
LMR_JSON_CODEC_DEFINE(lmr::jwk::RsaOaepMessage);
