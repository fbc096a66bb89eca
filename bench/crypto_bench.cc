// In-process costs of the crypto library. Each family of benchmarks keeps to its own section.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "crypto/kdf.h"
#include "crypto/muk.h"
#include "crypto/secretkey.h"
#include "srp/srp.h"

namespace {

// ---- master unlock key ----

constexpr std::uint32_t kSigninIterations = 100000;
const std::string kEmail = "wendy.appleseed@example.test";
const std::string kPassword = "correct horse battery staple";
const lmr::Bytes kSalt(16, 0x5a);

void BM_MUK_PBES2g_100k(benchmark::State& state) {
  auto sk = *lmr::crypto::NewSecretKey("A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34567");
  for (auto _ : state) {
    auto muk = lmr::crypto::ComputeMUK(lmr::crypto::kMUKAlgPBES2g, kEmail, kPassword, sk, kSalt,
                                       kSigninIterations);
    benchmark::DoNotOptimize(muk);
  }
}
BENCHMARK(BM_MUK_PBES2g_100k)->Unit(benchmark::kMillisecond);

void BM_MUK_PBES2_100k(benchmark::State& state) {
  auto sk = *lmr::crypto::NewSecretKey("A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34567");
  for (auto _ : state) {
    auto muk = lmr::crypto::ComputeMUK(lmr::crypto::kMUKAlgPBES2, kEmail, kPassword, sk, kSalt,
                                       kSigninIterations);
    benchmark::DoNotOptimize(muk);
  }
}
BENCHMARK(BM_MUK_PBES2_100k)->Unit(benchmark::kMillisecond);

// The floor for the two above: one bare PBKDF2-HMAC-SHA256 run of the same size.
void BM_BarePBKDF2_100k(benchmark::State& state) {
  const lmr::Bytes salt(32, 0x5a);
  unsigned char out[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()), salt.data(),
                      static_cast<int>(salt.size()), kSigninIterations, EVP_sha256(), sizeof out,
                      out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BarePBKDF2_100k)->Unit(benchmark::kMillisecond);

// The same derivation through lmr's own loop (precomputed HMAC pad states).
void BM_LmrPBKDF2_100k(benchmark::State& state) {
  const lmr::Bytes salt(32, 0x5a);
  for (auto _ : state) {
    auto out = lmr::crypto::PBKDF2SHA256(lmr::crypto::AsBytes(kPassword), salt,
                                         kSigninIterations, 32);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_LmrPBKDF2_100k)->Unit(benchmark::kMillisecond);

// ---- SRP ----

struct SRPPair {
  lmr::srp::SRP client;
  lmr::srp::SRP server;
};

SRPPair MakeSRPPair(int group_id) {
  const lmr::srp::Group* group = lmr::srp::KnownGroup(group_id);
  // A 256-bit x, as the PBES2g method makes.
  auto x = lmr::big::BigIntFromBytes(lmr::Bytes(32, 0xa5));
  auto k = lmr::big::BigIntFromBytes(std::string("xsk5mkcgvnh7rgmv5y2bq4d5ue"));
  auto client = *lmr::srp::SRP::NewClient(group, x, k);
  auto server = *lmr::srp::SRP::NewServer(group, *client.Verifier(), k);
  (void)client.SetOthersPublic(*server.EphemeralPublic());
  return {std::move(client), std::move(server)};
}

// The client's shared-key computation alone (S and K; u is kept from the first run).
void BM_SRPClientKey4096(benchmark::State& state) {
  SRPPair pair = MakeSRPPair(5);
  for (auto _ : state) {
    pair.client.TestOnlyResetKey();
    auto key = pair.client.Key();
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_SRPClientKey4096)->Unit(benchmark::kMillisecond);

// The client's whole share of an exchange: draw a, make A, accept B, compute K.
void BM_SRPClientExchange4096(benchmark::State& state) {
  SRPPair pair = MakeSRPPair(5);
  auto b = *pair.server.EphemeralPublic();
  auto x = lmr::big::BigIntFromBytes(lmr::Bytes(32, 0xa5));
  auto k = lmr::big::BigIntFromBytes(std::string("xsk5mkcgvnh7rgmv5y2bq4d5ue"));
  for (auto _ : state) {
    auto client = *lmr::srp::SRP::NewClient(lmr::srp::KnownGroup(5), x, k);
    (void)client.SetOthersPublic(b);
    auto key = client.Key();
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_SRPClientExchange4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
