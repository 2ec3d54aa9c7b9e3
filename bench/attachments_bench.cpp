// Backup and restore of a whole vault, and attaching one large file.
//
// A generated vault of 1 GB in 2,000 blob files of random bytes (what encrypted blobs look like):
// `export_vault` against Info-ZIP's `zip -r -6` on the same folder, and `import_vault` against
// `unzip` of the same archive, into an empty vault folder and over the existing vault (which
// `unzip -o` overwrites in place, while the import stages, verifies, syncs and swaps). The tools
// run as subprocesses when installed; otherwise their rows are skipped.
//
// Then a 200 MB file attached through the dispatcher with the binary envelope and read back with
// get_attachment, in a child process so that its peak resident memory is its own:
// "peak_over_size" is the growth of the resident set during the two commands (the request body
// the host hands over included) as a multiple of the file's size; the goal is below 4.
//
// Then a file of 1 GB on disk (GRIX_BENCH_FILE_MB sets another size in MB) attached with
// attach_file and exported again with export_attachment, also in a child process: "peak_MB" is
// the growth of its resident set over both commands (goal: under 64 MB, whatever the file's size).
// Beside it, in the same run, `openssl enc -chacha20` reads, encrypts and writes the same file and
// `sync` syncs what it wrote: "attach_over_openssl" is the attach time as a multiple of that (goal:
// under 2). The files go to $TMPDIR (or /tmp), which must hold three times the file.
//
// Run with `make bench BENCH_ARGS=--benchmark_filter=Vault` (or =AttachLarge, =AttachAndExportFile).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "app/app_state.h"
#include "app/command_context.h"
#include "commands/import_export.h"
#include "commands/registry.h"
#include "crypto/random.h"
#include "ipc/envelope.h"
#include "util/file_io.h"
#include "vault/creation.h"
#include "vault/paths.h"
#include "vault/unlock.h"
#include "no_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace grix;

constexpr std::size_t kBlobCount = 2000;
constexpr std::size_t kBlobSize = 500'000;  // 2,000 x 500 kB = 1 GB
constexpr std::size_t kLargeFile = 200'000'000;
constexpr const char* kPassword = "bench password";

// Random bytes, fast: a xorshift generator (the data only has to be incompressible).
void fill_random(std::string& out, std::size_t size, std::uint64_t& seed) {
  out.resize(size);
  for (std::size_t i = 0; i < size; i += 8) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    std::memcpy(out.data() + i, &seed, std::min<std::size_t>(8, size - i));
  }
}

app::Env bench_env(const fs::path& root) {
  app::Env env;
  env.clock = std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), &system_clock());
  env.kdf_params = crypto::KdfParams{1, 8 * 1024};  // the vault's password is not what is measured
  env.user_dirs = platform::UserDirs{root / "data", root / "config"};
  env.home = root;
  env.report = [](std::string_view) {};
  return env;
}

// A real vault (database, MAC, settings) whose "blobs" holds the generated files; made once per
// process and removed at exit.
class BenchVault {
 public:
  BenchVault() {
    char pattern[] = "/tmp/grix-vault-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    env_ = bench_env(root_);
    const vault::Env vault_env = env_.vault_env();
    if (!vault::initialize_vault(kPassword, dir(), vault_env).ok()) std::abort();
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;
    std::string data;
    for (std::size_t i = 0; i < kBlobCount; ++i) {
      // Most blobs lie directly in "blobs"; one in ten is a revision in a note's folder.
      fs::path folder = vault::blobs_dir(dir());
      if (i % 10 == 0) folder = folder / "revisions" / ("note-" + std::to_string(i % 50));
      fs::create_directories(folder);
      fill_random(data, kBlobSize, seed);
      std::ofstream(folder / (crypto::new_uuid_v4() + ".bin"), std::ios::binary)
          .write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    state_ = std::make_unique<app::AppState>(env_);
    state_->set_vault_path(dir());
    if (!commands::export_vault(archive().string(), *state_).ok()) std::abort();
  }
  ~BenchVault() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path dir() const { return root_ / "vault"; }
  fs::path archive() const { return root_ / "backup.grix"; }
  const fs::path& root() const { return root_; }
  app::AppState& state() { return *state_; }
  const app::Env& env() const { return env_; }

 private:
  fs::path root_;
  app::Env env_;
  std::unique_ptr<app::AppState> state_;
};

BenchVault& bench_vault() {
  static BenchVault vault;
  return vault;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void report_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobCount * kBlobSize));
}

void BM_VaultExport(benchmark::State& state) {
  BenchVault& v = bench_vault();
  const fs::path out = v.root() / "export.grix";
  for (auto _ : state) {
    if (!commands::export_vault(out.string(), v.state()).ok()) return state.SkipWithError("export failed");
  }
  report_bytes(state);
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}

void BM_VaultExportInfoZip(benchmark::State& state) {
  if (!have("zip")) return state.SkipWithError("zip is not installed");
  BenchVault& v = bench_vault();
  const fs::path out = v.root() / "infozip.zip";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
    const std::string command =
        "cd '" + v.dir().string() + "' && zip -r -6 -q '" + out.string() + "' grix.db grix.db.mac blobs";
    if (std::system(command.c_str()) != 0) return state.SkipWithError("zip failed");
  }
  report_bytes(state);
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}

// range(0): 0 = into an empty vault folder, 1 = over the existing vault.
void BM_VaultImport(benchmark::State& state) {
  BenchVault& v = bench_vault();
  const bool over_existing = state.range(0) != 0;
  const fs::path target = v.root() / "restored";
  app::AppState restoring(v.env());
  restoring.set_vault_path(target);
  for (auto _ : state) {
    state.PauseTiming();
    if (!over_existing || !fs::exists(target)) {
      fs::remove_all(target);
      fs::create_directories(target);
      if (over_existing && !commands::import_vault(v.archive().string(), restoring).ok()) {
        return state.SkipWithError("import failed");
      }
    }
    state.ResumeTiming();
    if (!commands::import_vault(v.archive().string(), restoring).ok()) return state.SkipWithError("import failed");
  }
  report_bytes(state);
}

void BM_VaultImportUnzip(benchmark::State& state) {
  if (!have("unzip")) return state.SkipWithError("unzip is not installed");
  BenchVault& v = bench_vault();
  const bool over_existing = state.range(0) != 0;
  const fs::path target = v.root() / "unzipped";
  for (auto _ : state) {
    state.PauseTiming();
    const std::string command = "unzip -qq -o '" + v.archive().string() + "' -d '" + target.string() + "'";
    if (!over_existing || !fs::exists(target)) {
      fs::remove_all(target);
      fs::create_directories(target);
      if (over_existing && std::system(command.c_str()) != 0) return state.SkipWithError("unzip failed");
    }
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("unzip failed");
  }
  report_bytes(state);
}

// The resident set: "VmRSS" (now) or "VmHWM" (peak) of /proc/self/status, in bytes.
std::int64_t resident_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
  }
  return -1;
}

// Runs `work` in a forked child, whose resident peak is then its own, and puts the outcome it
// gives (a plain struct with an `ok` member) into `outcome`. Null on success, else what failed.
template <typename Outcome, typename Work>
const char* run_in_child(Outcome& outcome, Work work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    const Outcome result = work();
    (void)!::write(pipe_fds[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  const bool answered = ::read(pipe_fds[0], &outcome, sizeof outcome) == sizeof outcome;
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return answered && outcome.ok ? nullptr : "child failed";
}

// A new vault at `dir`, unlocked in `state` as after the user's unlock; false when either step failed.
bool open_fresh_vault(app::AppState& state, const fs::path& dir) {
  if (!vault::initialize_vault(kPassword, dir, state.env().vault_env()).ok()) return false;
  auto keys = vault::unlock_with_password(kPassword, dir, state.env().vault_env());
  if (!keys.ok()) return false;
  state.set_vault_path(dir);
  state.set_session_keys(*keys);
  return true;
}

struct LargeFileOutcome {
  bool ok = false;
  double attach_seconds = 0;
  double read_seconds = 0;
  std::int64_t peak_growth = 0;
};

// In the child: a fresh vault, the 200 MB request as the host would hand it over, attach, read.
LargeFileOutcome attach_and_read_large_file(const fs::path& root) {
  LargeFileOutcome outcome;
  app::AppState state(bench_env(root));
  if (!open_fresh_vault(state, root / "large-vault")) return outcome;
  app::CommandDispatcher dispatcher;
  commands::register_all_commands(dispatcher);

  // The peak of the resident set starts again from here (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::int64_t baseline = resident_bytes("VmRSS");

  // The envelope is built the way the host receives the body: the file's bytes once, in place.
  std::string body = ipc::encode_envelope(R"({"name":"big.bin","mimeType":"application/octet-stream"})",
                                          {{"data", ByteView()}});
  const std::size_t header = body.size();
  body.resize(header + kLargeFile);
  std::uint64_t length = kLargeFile;
  std::memcpy(body.data() + header - 8, &length, 8);  // the field's data length, little endian
  std::uint64_t seed = 42;
  std::string chunk;
  for (std::size_t done = 0; done < kLargeFile; done += chunk.size()) {
    fill_random(chunk, std::min<std::size_t>(1 << 20, kLargeFile - done), seed);
    std::memcpy(body.data() + header + done, chunk.data(), chunk.size());
  }

  struct NoDesktop final : app::Desktop {
    std::optional<Status> set_main_window_capture_protection(bool) override { return std::nullopt; }
    bool has_tray_icon() override { return false; }
    Status create_tray_icon() override { return ok_status(); }
    void remove_tray_icon() override {}
  } desktop;
  app::CommandContext ctx{state, desktop};
  const auto started = std::chrono::steady_clock::now();
  ipc::Reply attached = dispatcher.dispatch({"attach_file_bytes", ipc::Payload::envelope(std::move(body))}, ctx);
  const auto attached_at = std::chrono::steady_clock::now();
  if (attached.is_error()) return outcome;
  const std::string id = attached.text().substr(attached.text().find("\"id\":\"") + 6, 36);
  ipc::Reply read = dispatcher.dispatch({"get_attachment", ipc::Payload::json(R"({"fileId":")" + id + "\"}")}, ctx);
  const auto read_at = std::chrono::steady_clock::now();
  if (read.type() != ipc::Reply::Type::Bytes || read.data().size() != kLargeFile) return outcome;
  outcome.ok = true;
  outcome.attach_seconds = std::chrono::duration<double>(attached_at - started).count();
  outcome.read_seconds = std::chrono::duration<double>(read_at - attached_at).count();
  outcome.peak_growth = resident_bytes("VmHWM") - baseline;
  return outcome;
}

void BM_AttachLargeFile(benchmark::State& state) {
  char pattern[] = "/tmp/grix-attach-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  LargeFileOutcome outcome;
  for (auto _ : state) {
    const char* failure = run_in_child(outcome, [&] {
      const fs::path child_root = root / std::to_string(::getpid());
      fs::create_directories(child_root);
      return attach_and_read_large_file(child_root);
    });
    if (failure != nullptr) state.SkipWithError(failure);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeFile * 2));
  state.counters["attach_s"] = outcome.attach_seconds;
  state.counters["read_s"] = outcome.read_seconds;
  state.counters["peak_MB"] = static_cast<double>(outcome.peak_growth) / 1e6;
  state.counters["peak_over_size"] = static_cast<double>(outcome.peak_growth) / static_cast<double>(kLargeFile);
}

// The size of the file of BM_AttachAndExportFile: GRIX_BENCH_FILE_MB megabytes, 1 GB by default.
std::uint64_t streamed_file_size() {
  const char* text = std::getenv("GRIX_BENCH_FILE_MB");
  const std::uint64_t megabytes = text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 1000;
  return megabytes * 1'000'000;
}

fs::path temp_root() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  std::string pattern = folder + "/grix-file-bench-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

struct StreamedFileOutcome {
  bool ok = false;
  double attach_seconds = 0;
  double export_seconds = 0;
  std::int64_t peak_growth = 0;
};

// In the child: a fresh vault; `source` attached from disk, then exported to `exported`.
StreamedFileOutcome attach_and_export_file(const fs::path& root, const fs::path& source, const fs::path& exported) {
  StreamedFileOutcome outcome;
  app::AppState state(bench_env(root));
  if (!open_fresh_vault(state, root / "vault")) return outcome;
  app::CommandDispatcher dispatcher;
  commands::register_all_commands(dispatcher);
  bench::NoDesktop desktop;
  app::CommandContext ctx{state, desktop};

  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const std::int64_t baseline = resident_bytes("VmRSS");
  const auto started = std::chrono::steady_clock::now();
  ipc::Reply attached = dispatcher.dispatch(
      {"attach_file", ipc::Payload::json(R"({"filePath":")" + source.string() +
                                         R"(","name":"video.mp4","mimeType":"video/mp4"})")},
      ctx);
  const auto attached_at = std::chrono::steady_clock::now();
  if (attached.is_error()) return outcome;
  const std::string id = attached.text().substr(attached.text().find("\"id\":\"") + 6, 36);
  ipc::Reply written = dispatcher.dispatch(
      {"export_attachment",
       ipc::Payload::json(R"({"fileId":")" + id + R"(","destPath":")" + exported.string() + "\"}")},
      ctx);
  const auto exported_at = std::chrono::steady_clock::now();
  if (written.is_error()) return outcome;
  outcome.ok = true;
  outcome.attach_seconds = std::chrono::duration<double>(attached_at - started).count();
  outcome.export_seconds = std::chrono::duration<double>(exported_at - attached_at).count();
  outcome.peak_growth = resident_bytes("VmHWM") - baseline;
  return outcome;
}

// Writes `size` random bytes to `path` (synced, so that the runs below do not write it back).
bool write_random_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t seed = 7;
  std::string piece;
  for (std::uint64_t done = 0; done < size && out; done += piece.size()) {
    fill_random(piece, static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, size - done)), seed);
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  out.close();
  return out && std::system(("sync '" + path.string() + "'").c_str()) == 0;
}

bool same_contents(const fs::path& a, const fs::path& b) {
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  std::string x(1 << 20, '\0');
  std::string y(1 << 20, '\0');
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    const auto got = static_cast<std::size_t>(left.gcount());
    if (left.gcount() != right.gcount() || std::memcmp(x.data(), y.data(), got) != 0) return false;
  }
  return left.eof() && right.eof();
}

void BM_AttachAndExportFile(benchmark::State& state) {
  if (!have("openssl")) return state.SkipWithError("openssl is not installed");
  const std::uint64_t size = streamed_file_size();
  const fs::path root = temp_root();
  if (root.empty()) return state.SkipWithError("no temporary folder");
  const fs::path source = root / "video.mp4";
  const fs::path encrypted = root / "video.openssl";
  const fs::path exported = root / "exported.mp4";
  if (!write_random_file(source, size)) return state.SkipWithError("cannot write the file");
  StreamedFileOutcome outcome;
  double openssl_seconds = 0;
  for (auto _ : state) {
    // The same reading, encrypting, writing and syncing of the file, by the cipher's own tool.
    const std::string command = "openssl enc -chacha20 -K " + std::string(64, '7') + " -iv " + std::string(32, '3') +
                                " -in '" + source.string() + "' -out '" + encrypted.string() + "' && sync '" +
                                encrypted.string() + "'";
    const auto started = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("openssl failed");
    openssl_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fs::remove(encrypted);

    const char* failure = run_in_child(outcome, [&] { return attach_and_export_file(root / "child", source, exported); });
    if (failure != nullptr) state.SkipWithError(failure);
    if (outcome.ok && !same_contents(source, exported)) state.SkipWithError("the exported file differs");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size * 2));
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["attach_s"] = outcome.attach_seconds;
  state.counters["export_s"] = outcome.export_seconds;
  state.counters["openssl_s"] = openssl_seconds;
  state.counters["attach_over_openssl"] = outcome.attach_seconds / openssl_seconds;
  state.counters["peak_MB"] = static_cast<double>(outcome.peak_growth) / 1e6;
}

BENCHMARK(BM_VaultExport)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VaultExportInfoZip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VaultImport)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VaultImportUnzip)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AttachLargeFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AttachAndExportFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
