/*
 * Runs both sides of a password-authenticated key exchange with OpenSSL big numbers and SHA-256.
 * The factories store the group, the secret or verifier and k, then make the own public value at
 * once, so an exchange that is handed out can already send it. From there the order is fixed: the
 * peer's public value goes in through SetOthersPublic, Key derives u, S and K, and M and
 * ClientProof hash those results into proofs. Finished values stay in members, where zero or empty
 * means "not made yet", and later calls return or build on them. Failures come back as Fail
 * results, except for a failed context allocation, which throws.
 */
#include "srp/srp.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>

#include "crypto/sha/sha.h"

namespace lmr::srp {
namespace {

// 2048-bit prime.
constexpr const char* kPrime2048 =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050"
    "A37329CBB4A099ED8193E0757767A13DD52312AB4B03310DCD7F48A9DA04FD50"
    "E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B8"
    "55F97993EC975EEAA80D740ADBF4FF747359D041D5C33EA71D281E446B14773B"
    "CA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748"
    "544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6"
    "AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB6"
    "94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

// 3072-bit prime.
constexpr const char* kPrime3072 =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
    "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
    "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
    "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF";

// 4096-bit prime.
constexpr const char* kPrime4096 =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
    "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
    "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
    "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
    "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8"
    "DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D99B2964FA090C3A2"
    "233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
    "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C934063199FFFFFFFFFFFFFFFF";

// 6144-bit prime.
constexpr const char* kPrime6144 =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
    "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
    "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
    "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
    "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8"
    "DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D99B2964FA090C3A2"
    "233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
    "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C93402849236C3FAB4D27C7026"
    "C1D4DCB2602646DEC9751E763DBA37BDF8FF9406AD9E530EE5DB382F413001AE"
    "B06A53ED9027D831179727B0865A8918DA3EDBEBCF9B14ED44CE6CBACED4BB1B"
    "DB7F1447E6CC254B332051512BD7AF426FB8F401378CD2BF5983CA01C64B92EC"
    "F032EA15D1721D03F482D7CE6E74FEF6D55E702F46980C82B5A84031900B1C9E"
    "59E7C97FBEC7E8F323A97A7E36CC88BE0F1D45B7FF585AC54BD407B22B4154AA"
    "CC8F6D7EBF48E1D814CC5ED20F8037E0A79715EEF29BE32806A1D58BB7C5DA76"
    "F550AA3D8A1FBFF0EB19CCB1A313D55CDA56C9EC2EF29632387FE8D76E3C0468"
    "043E8F663F4860EE12BF2D5B0B7474D6E694F91E6DCC4024FFFFFFFFFFFFFFFF";

// 8192-bit prime.
constexpr const char* kPrime8192 =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
    "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
    "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
    "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
    "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8"
    "DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D99B2964FA090C3A2"
    "233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
    "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C93402849236C3FAB4D27C7026"
    "C1D4DCB2602646DEC9751E763DBA37BDF8FF9406AD9E530EE5DB382F413001AE"
    "B06A53ED9027D831179727B0865A8918DA3EDBEBCF9B14ED44CE6CBACED4BB1B"
    "DB7F1447E6CC254B332051512BD7AF426FB8F401378CD2BF5983CA01C64B92EC"
    "F032EA15D1721D03F482D7CE6E74FEF6D55E702F46980C82B5A84031900B1C9E"
    "59E7C97FBEC7E8F323A97A7E36CC88BE0F1D45B7FF585AC54BD407B22B4154AA"
    "CC8F6D7EBF48E1D814CC5ED20F8037E0A79715EEF29BE32806A1D58BB7C5DA76"
    "F550AA3D8A1FBFF0EB19CCB1A313D55CDA56C9EC2EF29632387FE8D76E3C0468"
    "043E8F663F4860EE12BF2D5B0B7474D6E694F91E6DBE115974A3926F12FEE5E4"
    "38777CB6A932DF8CD8BEC4D073B931BA3BC832B68D9DD300741FA7BF8AFC47ED"
    "2576F6936BA424663AAB639C5AE4F5683423B4742BF1C978238F16CBE39D652D"
    "E3FDB8BEFC848AD922222E04A4037C0713EB57A81A23F0C73473FC646CEA306B"
    "4BCBC8862F8385DDFA9D4B7FA2C087E879683303ED5BDD3A062B3CF5B3A278A6"
    "6D2A13F83F44F82DDF310EE074AB6A364597E899A0255DC164F31CC50846851D"
    "F9AB48195DED7EA1B1D510BD7EE74D73FAF36BC31ECFA268359046F4EB879F92"
    "4009438B481C6CD7889A002ED5EE382BC9190DA6FC026E479558E4475677E9AA"
    "9E3050E2765694DFC81F56E880B96E7160C980DD98EDD3DFFFFFFFFFFFFFFFFF";
// Frees the context on every way out, which matters in Key with its early returns.
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

// The secure variant takes its temporaries from OpenSSL's secure heap when the process has set one
// up. Running out of memory throws here, so callers use the context without a null test.
Ctx NewCtx() {
  Ctx c(BN_CTX_secure_new());
  if (!c) throw std::bad_alloc();
  return c;
}

// The secret exponents go through OpenSSL's constant-time exponentiation.
big::Int Secret(big::Int v) {
  // BN_mod_exp looks at this flag on the exponent to choose its routine, so a secret has to pass
  // through here before it reaches ModExp as exp.
  BN_set_flags(v.get(), BN_FLG_CONSTTIME);
  return v;
}

// The caller lends the context, so one context can serve several calls in the same method.
big::Int ModExp(const big::Int& base, const big::Int& exp, const big::Int& mod, BN_CTX* ctx) {
  big::Int out;
  BN_mod_exp(out.get(), base.get(), exp.get(), mod.get(), ctx);
  return out;
}

big::Int FromDigest(const sha::Digest256& d) { return big::BigIntFromBytes(d); }

// Hashes the hexadecimal text of the number, not its bytes. Hashing the bytes instead would give a
// different K and break agreement with a peer that hashes the text.
sha::Digest256 HashHex(const big::Int& v) { return sha::Sha256(v.ToHex()); }

// The final true fills PrimeModulus and lets IsPublicValid skip the gcd, so this helper may be
// used only with a prime modulus.
Group MakeGroup(const char* prime, unsigned long g, const char* label, int exponent_size) {
  return Group{big::Int(g), NumberFromString(prime), label, exponent_size, true};
}

// The array index is the group id. Slots 0 to 2 stay empty, and KnownGroup turns an empty slot
// into nullptr.
struct Table {
  std::array<std::optional<Group>, 8> groups;
  Table() {
    groups[3] = MakeGroup(kPrime2048, 2, "5054A2048", 27);
    groups[4] = MakeGroup(kPrime3072, 5, "5054A3072", 32);
    groups[5] = MakeGroup(kPrime4096, 5, "5054A4096", 38);
    groups[6] = MakeGroup(kPrime6144, 5, "5054A6144", 43);
    groups[7] = MakeGroup(kPrime8192, 19, "5054A8192", 48);
  }
};

// k = H(bytes of N || bytes of g), g unpadded.
big::Int DefaultK(const Group& group) {
  // For the 2048-bit group this hashes 256 bytes of N followed by the single byte 02, 257 bytes in
  // all. Padding g to the length of N would change k, and the two sides would no longer agree.
  Bytes in = group.n.ToBytes();
  Bytes g = group.g.ToBytes();
  in.insert(in.end(), g.begin(), g.end());
  return FromDigest(sha::Sha256(in));
}

// The sizes must match before CRYPTO_memcmp runs, because it reads a.size() bytes from both sides.
// Its running time does not show where the first difference lies, unlike an ordinary comparison.
bool SameBytes(ByteView a, ByteView b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The function-local static is built once even when several threads make the first call. The
// pointer refers into that table, so exchanges can keep it without owning it.
const Group* KnownGroup(int id) {
  static const Table table;
  // The range test must come before the lookup: 8 and -1 stop here, while 1 is in range but finds
  // an empty slot.
  if (id < 0 || id >= static_cast<int>(table.groups.size()) || !table.groups[id]) return nullptr;
  return &*table.groups[id];
}

big::Int NumberFromString(std::string_view hex) { return big::BigIntFromString(hex); }

// Only the pointer to the group is kept, so the group must outlive the exchange. A k that is
// passed in is used as it is, even 0, which the client's Key later refuses; the default is
// computed only when k is absent.
Result<SRP> SRP::NewClient(const Group* group, const big::Int& x,
                           const std::optional<big::Int>& k) {
  if (!group) return Fail("group not set");
  SRP s;
  s.group_ = group;
  s.x_ = Secret(x);
  s.k_ = k ? *k : DefaultK(*group);
  if (auto made = s.MakeA(); !made) return Fail(made.error());
  return s;
}

// A verifier of 0 is refused here already, because MakeB needs v. The role flag must be set before
// MakeB, which rejects a client.
Result<SRP> SRP::NewServer(const Group* group, const big::Int& v,
                           const std::optional<big::Int>& k) {
  if (!group) return Fail("group not set");
  SRP s;
  s.group_ = group;
  s.is_server_ = true;
  s.v_ = v;
  s.k_ = k ? *k : DefaultK(*group);
  if (auto made = s.MakeB(); !made) return Fail(made.error());
  return s;
}

Status SRP::MakeEphemeralSecret() {
  // The 2048-bit group lists 27 bytes and so gets 32, while the 4096-bit group gets its own 38.
  const int size = std::max(group_->ExponentSize, 32);
  SecretBytes bytes(static_cast<std::size_t>(size));
  if (RAND_bytes(bytes.data(), size) != 1) return Fail("the random source failed");
  ephemeral_private_ = Secret(big::BigIntFromBytes(bytes));
  return {};
}

// Computes A = g^a mod N. A secret that is already present is kept, so clearing only the public
// value and asking again gives the A that belongs to the same a.
Status SRP::MakeA() {
  if (!group_) return Fail("group not set");
  if (is_server_) return Fail("only the client can make A");
  if (ephemeral_private_.IsZero()) {
    if (auto drawn = MakeEphemeralSecret(); !drawn) return drawn;
  }
  Ctx ctx = NewCtx();
  ephemeral_public_a_ = ModExp(group_->g, ephemeral_private_, group_->n, ctx.get());
  return {};
}

// Computes B from v and the secret b, drawing b only if it is still 0. With small numbers N = 23,
// g = 5, k = 3, v = 4 and b = 6, k * v is 12, g^b mod N is 8, and B is 20.
Status SRP::MakeB() {
  if (!group_) return Fail("group not set");
  if (!is_server_) return Fail("only the server can make B");
  if (v_.IsZero()) return Fail("v must be known before B can be calculated");
  if (ephemeral_private_.IsZero()) {
    if (auto drawn = MakeEphemeralSecret(); !drawn) return drawn;
  }
  Ctx ctx = NewCtx();
  // B = ((k * v) mod N + g^b mod N) mod N
  big::Int kv;
  BN_mod_mul(kv.get(), k_.get(), v_.get(), group_->n.get(), ctx.get());
  big::Int gb = ModExp(group_->g, ephemeral_private_, group_->n, ctx.get());
  BN_mod_add(ephemeral_public_b_.get(), kv.get(), gb.get(), group_->n.get(), ctx.get());
  return {};
}

Result<big::Int> SRP::EphemeralPublic() {
  // A reference to the member, so the value that MakeA or MakeB stores below is the one returned.
  big::Int& own = is_server_ ? ephemeral_public_b_ : ephemeral_public_a_;
  if (own.IsZero()) {
    if (auto made = is_server_ ? MakeB() : MakeA(); !made) return Fail(made.error());
  }
  return own;
}

// Accepts a positive value that shares no factor with N. A multiple of N has to be refused because
// it would make the server's base, and with it S, zero whatever v is.
bool SRP::IsPublicValid(const big::Int& value) const {
  if (!group_ || group_->g.IsZero()) return false;
  // The sign is tested before the reduction, since BN_nnmod would turn -5 into N - 5, which looks
  // like a good value.
  if (BN_is_negative(value.get()) || value.IsZero()) return false;
  Ctx ctx = NewCtx();
  big::Int rem;
  BN_nnmod(rem.get(), value.get(), group_->n.get(), ctx.get());
  if (rem.IsZero()) return false;
  // The constant-time gcd of two 4096-bit numbers costs as much as an exponentiation.
  if (group_->PrimeModulus) return true;
  // For a composite modulus a nonzero remainder is not enough: with n = 15 the value 10 leaves 10
  // but has gcd 5 and is refused, while 8 has gcd 1 and passes.
  big::Int gcd;
  BN_gcd(gcd.get(), value.get(), group_->n.get(), ctx.get());
  return BN_is_one(gcd.get());
}

// An accepted value is stored as given, not reduced, so N + 1 stays N + 1 and enters the hash for
// u in that form. On rejection key_ must be emptied as well as the flag set, because Key returns a
// stored key before it looks at bad_state_. Nothing here clears the flag again.
Status SRP::SetOthersPublic(const big::Int& value) {
  if (!IsPublicValid(value)) {
    bad_state_ = true;
    key_.clear();
    return Fail("invalid public exponent");
  }
  (is_server_ ? ephemeral_public_a_ : ephemeral_public_b_) = value;
  return {};
}

// Needs both public values, the own one included, and hashes A before B in either role so that
// both sides get the same u. On failure u_ goes back to 0, which makes the next Key call try
// again.
Status SRP::CalculateU() {
  if (!IsPublicValid(ephemeral_public_a_) || !IsPublicValid(ephemeral_public_b_)) {
    u_ = big::Int();
    return Fail("both A and B must be known to calculate u");
  }
  // u = H(hex(A) || hex(B)), both without leading zeros.
  u_ = FromDigest(sha::Sha256(ephemeral_public_a_.ToHex() + ephemeral_public_b_.ToHex()));
  return {};
}

// Client and server reach the same S by different routes. With N = 23, g = 5, k = 3, x = 4, v = 4,
// a = 3, b = 6 and u = 3, A is 10 and B is 20. The server computes 4^3 mod 23 = 18, then 18 * 10
// mod 23 = 19, then 19^6 mod 23 = 2. The client computes 20 - 3 * 4 = 8, then 8^(3 * 4 + 3) mod 23
// = 2.
Result<SecretBytes> SRP::Key() {
  if (!key_.empty()) return key_;
  if (bad_state_) return Fail("we've got bad data");
  if (!group_) return Fail("group not set");
  // u is derived once and kept, so a second attempt after a later failure reuses it.
  if (u_.IsZero()) {
    if (auto made = CalculateU(); !made) {
      return Fail("failed to calculate u: " + made.error().Message());
    }
  }
  if (ephemeral_private_.IsZero()) return Fail("cannot make Key with my ephemeral secret");
  const big::Int& n = group_->n;
  Ctx ctx = NewCtx();
  big::Int s;
  if (is_server_) {
    if (ephemeral_public_a_.IsZero() || v_.IsZero()) {
      return Fail("not enough is known to create Key");
    }
    // S = ((v^u mod N) * A)^b mod N
    big::Int base;
    // The temporary from ModExp lives until the end of this full expression, so its raw pointer
    // stays valid during the multiplication.
    BN_mod_mul(base.get(), ModExp(v_, u_, n, ctx.get()).get(), ephemeral_public_a_.get(), n.get(),
               ctx.get());
    s = ModExp(base, ephemeral_private_, n, ctx.get());
  } else {
    if (ephemeral_public_b_.IsZero() || k_.IsZero() || x_.IsZero()) {
      return Fail("not enough is known to create Key");
    }
    // S = ((B - k * (g^x mod N)) mod N)^(u * x + a) mod N, the exponent left unreduced.
    big::Int kgx;
    BN_mul(kgx.get(), k_.get(), ModExp(group_->g, x_, n, ctx.get()).get(), ctx.get());
    big::Int base;
    BN_sub(base.get(), ephemeral_public_b_.get(), kgx.get());
    // The difference is often negative, as k * (g^x mod N) is not reduced. BN_nnmod brings it into
    // 0 to N - 1: with N = 23, 5 - 12 = -7 becomes 16.
    BN_nnmod(base.get(), base.get(), n.get(), ctx.get());
    big::Int exp;
    BN_mul(exp.get(), u_.get(), x_.get(), ctx.get());
    BN_add(exp.get(), exp.get(), ephemeral_private_.get());
    // The sum contains x and a, and as a newly computed number it needs its own pass through
    // Secret.
    s = ModExp(base, Secret(exp), n, ctx.get());
  }
  premaster_key_ = s;
  // This k is the digest that becomes K, not the multiplier k_. The local copy is wiped once its
  // bytes are in key.
  sha::Digest256 k = HashHex(premaster_key_);
  SecretBytes key(k.begin(), k.end());
  OPENSSL_cleanse(k.data(), k.size());
  if (key.size() != 32) {
    return Fail("key size should be 32, but instead is " + std::to_string(key.size()));
  }
  key_ = std::move(key);
  return key_;
}

// The server never holds x, so only a client can answer. Nothing is stored, and x = 0 is not
// refused here: it gives v = 1.
Result<big::Int> SRP::Verifier() const {
  if (is_server_) return Fail("server may not produce a verifier");
  if (!group_) return Fail("group not set");
  Ctx ctx = NewCtx();
  return ModExp(group_->g, x_, group_->n, ctx.get());
}

// Hashes H(H(N) xor H(g)), H(user name), salt, A, B and K, in that order; the xor block is itself
// hashed before it goes in. Both sides must pass the same salt and user name. The first M is
// stored and returned from then on, so the arguments count only in the call that makes it.
Result<Bytes> SRP::M(ByteView salt, std::string_view user_name) {
  if (!m_.empty()) return m_;
  if (key_.empty()) return Fail("don't try to prove anything before you have the key");
  sha::Digest256 hn = sha::Sha256(group_->n.ToBytes());
  sha::Digest256 hg = sha::Sha256(group_->g.ToBytes());
  Bytes x(hn.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = hn[i] ^ hg[i];
  if (x.size() != 32) {
    return Fail("XOR had " + std::to_string(x.size()) + " bytes instead of 32");
  }
  Bytes in;
  auto append = [&in](ByteView b) { in.insert(in.end(), b.begin(), b.end()); };
  append(sha::Sha256(x));
  append(sha::Sha256(user_name));
  append(salt);
  append(ephemeral_public_a_.ToBytes());
  append(ephemeral_public_b_.ToBytes());
  append(key_);
  sha::Digest256 m = sha::Sha256(in);
  // The buffer ends with K, so it is wiped before its memory is released.
  OPENSSL_cleanse(in.data(), in.size());
  m_.assign(m.begin(), m.end());
  return m_;
}

// The client recomputes M from its own key and compares. Each call sets the flag anew, so a wrong
// proof after a right one closes ClientProof again. If M cannot be made, the result is false.
bool SRP::GoodServerProof(ByteView salt, std::string_view user_name, ByteView proof) {
  auto m = M(salt, user_name);
  is_server_proved_ = m && SameBytes(*m, proof);
  return is_server_proved_;
}

Result<Bytes> SRP::ClientProof() {
  // Stands before the stored proof is returned, so a client whose flag has dropped back to false
  // does not get the old proof either. The server is exempt because it makes this value only to
  // compare with.
  if (!is_server_ && !is_server_proved_) {
    return Fail("don't construct client proof until server is proved");
  }
  if (!c_proof_.empty()) return c_proof_;
  // m_ is filled by M, so the server must have called M, and the client GoodServerProof, before
  // this point.
  if (ephemeral_public_a_.IsZero() || m_.empty() || key_.empty()) {
    return Fail("not enough pieces in place to construct client proof");
  }
  Bytes in = ephemeral_public_a_.ToBytes();
  in.insert(in.end(), m_.begin(), m_.end());
  in.insert(in.end(), key_.begin(), key_.end());
  sha::Digest256 p = sha::Sha256(in);
  OPENSSL_cleanse(in.data(), in.size());
  c_proof_.assign(p.begin(), p.end());
  return c_proof_;
}

// Returns false, not an error, when the server has not yet made its key and M.
bool SRP::GoodClientProof(ByteView proof) {
  auto p = ClientProof();
  return p && SameBytes(*p, proof);
}

// Leaves u_, the bad state and the server-proved flag alone, so the next Key call recomputes S
// with the u already known.
void SRP::TestOnlyResetKey() {
  key_.clear();
  m_.clear();
  c_proof_.clear();
}

// Clears the own value only; EphemeralPublic then makes it again from the current secret.
void SRP::TestOnlyResetEphemeralPublic() {
  (is_server_ ? ephemeral_public_b_ : ephemeral_public_a_) = big::Int();
}

// The public value does not follow by itself: call TestOnlyResetEphemeralPublic afterwards. A
// secret of 0 makes Key fail, or a fresh one be drawn when the public value is next made.
void SRP::TestOnlySetEphemeralSecret(const big::Int& secret) {
  ephemeral_private_ = Secret(secret);
}

}  // namespace lmr::srp
