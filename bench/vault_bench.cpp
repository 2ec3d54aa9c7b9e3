// Costs of the vault core: key derivation, value encryption, the database MAC and a full unlock.
// An unlock should cost little more than its one Argon2id derivation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "crypto/cipher.h"
#include "crypto/hmac.h"
#include "crypto/kdf.h"
#include "crypto/random.h"
#include "util/file_io.h"
#include "vault/creation.h"
#include "vault/mac.h"
#include "vault/paths.h"
#include "vault/unlock.h"

namespace {

using namespace grix;

// `mkdtemp` replaces the six X characters in place, so the pattern must be a writable string;
// afterwards it holds the real path. The folder belongs to the caller, which deletes it after its
// timing loop.
std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "grix-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// The salt is drawn once before the loop, so the measured time is the derivation alone.
void BM_DeriveMasterKey(benchmark::State& state) {
  Bytes salt = crypto::random_bytes(16);
  for (auto _ : state) {
    auto key = crypto::derive_master_key("correct horse battery staple", crypto::SaltView(salt.data(), 16));
    benchmark::DoNotOptimize(key.data());
  }
}
// Wall time is used because the default, CPU time of the main thread, would miss work done on
// other threads.
BENCHMARK(BM_DeriveMasterKey)->Unit(benchmark::kMillisecond)->UseRealTime();

// The vault is created once outside the timed loop; each pass then unlocks that same folder with
// the same password.
void BM_Unlock(benchmark::State& state) {
  const auto dir = make_temp_dir();
  if (!vault::initialize_vault("correct horse battery staple", dir).ok()) std::abort();
  for (auto _ : state) {
    auto keys = vault::unlock_with_password("correct horse battery staple", dir);
    if (!keys.ok()) state.SkipWithError(keys.message().c_str());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Encrypt(benchmark::State& state) {
  Bytes key = crypto::random_bytes(32);
  Bytes plain = crypto::random_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto blob = crypto::encrypt_data(crypto::KeyView(key.data(), 32), plain);
    benchmark::DoNotOptimize(blob->data());
  }
  // Throughput counts plaintext bytes, whatever the size of the blob.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 64 bytes shows the fixed cost per call; 1 MiB (1 << 20 = 1048576) and 64 MiB show the cost per
// byte.
BENCHMARK(BM_Encrypt)->Arg(64)->Arg(1 << 20)->Arg(64 << 20);

// The blob is made once, under the key that the loop decrypts with, so encryption stays out of the
// measurement.
void BM_Decrypt(benchmark::State& state) {
  Bytes key = crypto::random_bytes(32);
  Bytes blob = *crypto::encrypt_data(crypto::KeyView(key.data(), 32),
                                     crypto::random_bytes(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto plain = crypto::decrypt_data(crypto::KeyView(key.data(), 32), blob);
    benchmark::DoNotOptimize(plain->data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Decrypt)->Arg(64)->Arg(1 << 20)->Arg(64 << 20);

// `compute_database_mac` takes the folder rather than bytes, so a 64 MiB file must already stand
// at `database_path(dir)`. Random content serves here; no vault is created.
void BM_DatabaseMac64MiB(benchmark::State& state) {
  const auto dir = make_temp_dir();
  if (!write_new_file(vault::database_path(dir), crypto::random_bytes(64 << 20)).ok()) std::abort();
  Bytes key = crypto::random_bytes(32);
  for (auto _ : state) {
    auto mac = vault::compute_database_mac(dir, crypto::KeyView(key.data(), 32));
    benchmark::DoNotOptimize(mac->data());
  }
  // The 64-bit constant keeps the total from overflowing: 100 passes already make 6710886400
  // bytes.
  state.SetBytesProcessed(state.iterations() * (int64_t{64} << 20));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DatabaseMac64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
