// Costs of sealing and opening payloads and of opening a vault key with a key set's RSA key.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "crypto/jwk/rsaoaep.h"
#include "crypto/symmetrickey.h"

namespace {

using namespace lmr;

crypto::SymmetricKey BenchKey() {
  auto key = crypto::NewRandomSymmetricKey();
  if (!key) std::abort();
  return *key;
}

void BM_SealPayload1KiB(benchmark::State& state) {
  auto key = BenchKey();
  Bytes plain(1024, 0x42);
  for (auto _ : state) {
    auto m = key.Encrypt(plain);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_SealPayload1KiB);

void BM_OpenPayload1KiB(benchmark::State& state) {
  auto key = BenchKey();
  auto m = key.Encrypt(Bytes(1024, 0x42));
  if (!m) std::abort();
  for (auto _ : state) {
    auto p = key.Decrypt(*m);
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_OpenPayload1KiB);

// A vault key in JSON form sealed to a 2048-bit key pair, opened as a vault access record is.
void BM_RsaOaepOpenVaultKey(benchmark::State& state) {
  auto pair = jwk::NewRsaOaep(jwk::RsaOaepAlg::kRsaOaep);
  auto vault_key = BenchKey();
  if (!pair) std::abort();
  auto sealed = pair->Encrypt(vault_key.Bytes());
  if (!sealed) std::abort();
  for (auto _ : state) {
    auto opened = pair->Decrypt(*sealed);
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_RsaOaepOpenVaultKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
