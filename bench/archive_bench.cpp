// Backup and restore speed: our ZIP writer and extractor against Info-ZIP's `zip -r -6` and
// `unzip` on the same generated folder (200 MB in 400 files), plus the memory a 1 GiB file needs.
// The command-line tools are run as subprocesses when installed; otherwise their rows are
// skipped. Run with `make bench` (add BENCH_ARGS=--benchmark_filter=Archive to run only these).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/extract.h"
#include "archive/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace grix;
using namespace grix::archive;

constexpr std::size_t kFiles = 400;
constexpr std::size_t kFileSize = 500 * 1000;

// The enumerators reach the benchmarks as integer arguments: kText and kRandom below are their int
// values, and each benchmark casts state.range(0) back.
enum class Content { kCompressible, kRandom };

// Text-like data drawn from a vocabulary with some noise: compresses about 3:1 at level 6, like
// documents; random data stands for the encrypted blobs of a real vault.
void fill(std::string& out, std::size_t size, std::mt19937_64& rng, Content content) {
  out.clear();
  if (content == Content::kRandom) {
    out.resize(size);
    // Only whole 8-byte words are stored, so a size that is no multiple of 8 would keep up to 7
    // zero bytes at the end; 500,000 is exactly 62,500 words.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(out.data() + i, &v, 8);
    }
    return;
  }
  static const char* const kWords[] = {"the ", "vault ", "keeps ", "notes ", "and ", "files ", "encrypted ",
                                       "under ", "a ", "master ", "password ", "with ", "revisions ",
                                       "folders ", "tags ", "search ", "index ", "backup ", "restore ", "\n"};
  while (out.size() < size) {
    // One draw decides the whole round, using different bits for each choice. With r = 3 the word
    // is "notes ", and both shifted values are 0, so "0" and "A" follow: "notes 0A".
    const std::uint64_t r = rng();
    // The modulus must match the number of entries in kWords.
    out += kWords[r % 20];
    if ((r >> 8) % 7 == 0) out += std::to_string((r >> 16) % 100000);
    if ((r >> 32) % 11 == 0) out.push_back(static_cast<char>('A' + (r >> 40) % 26));
  }
  // The last round can run past the requested size, so the surplus is cut off.
  out.resize(size);
}

// A folder of generated files, made once per process and removed at exit.
class Corpus {
 public:
  explicit Corpus(Content content) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/grix-archive-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    source_ = root_ / "blobs";
    // Fixed seeds give the same data on every run, and one generator serves all files, so their
    // contents differ from each other.
    std::mt19937_64 rng(content == Content::kRandom ? 2 : 1);
    std::string data;
    for (std::size_t i = 0; i < kFiles; ++i) {
      // Spreads the files over 20 folders of 20 each; file 45 becomes d5/f45.bin.
      const fs::path dir = source_ / ("d" + std::to_string(i % 20));
      fs::create_directories(dir);
      fill(data, kFileSize, rng, content);
      std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
  }
  ~Corpus() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  const fs::path& source() const { return source_; }
  // Lies beside "blobs", not inside it, so archiving the source never picks up the archive itself.
  fs::path archive() const { return root_ / "ours.zip"; }

 private:
  fs::path root_;
  fs::path source_;
};

Corpus& corpus(Content content) {
  static Corpus compressible(Content::kCompressible);
  // Returning here keeps the random corpus from being generated until a benchmark asks for it.
  if (content == Content::kCompressible) return compressible;
  static Corpus random(Content::kRandom);
  return random;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// finish() runs only after add_tree succeeded. Any failure ends the whole process, as there is no
// benchmark state here to report it to.
void write_ours(const Corpus& c, const fs::path& out) {
  auto writer = ZipWriter::create(out);
  if (!writer.ok()) std::abort();
  auto skipped = (*writer)->add_tree(c.source(), "blobs");
  if (!skipped.ok() || !(*writer)->finish().ok()) std::abort();
}

// Throughput counts the uncompressed bytes, so rows with different archive sizes stay comparable.
// The ratio is source size over archive size: 200 MB packed into 50 MB gives 4. The archive must
// exist by now.
void report(benchmark::State& state, const fs::path& archive) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileSize));
  state.counters["ratio"] = static_cast<double>(kFiles * kFileSize) / static_cast<double>(fs::file_size(archive));
}

void BM_ArchiveWrite(benchmark::State& state) {
  const Corpus& c = corpus(static_cast<Content>(state.range(0)));
  for (auto _ : state) write_ours(c, c.archive());
  report(state, c.archive());
}

void BM_ArchiveWriteInfoZip(benchmark::State& state) {
  // Checked before corpus(), so a missing tool does not cost the generation of the files.
  if (!have("zip")) return state.SkipWithError("zip is not installed");
  const Corpus& c = corpus(static_cast<Content>(state.range(0)));
  const fs::path out = c.root() / "infozip.zip";
  for (auto _ : state) {
    // zip updates an archive that already exists, so the old one has to go for each run to start
    // from nothing.
    fs::remove(out);
    // Running from the root makes the entry names start with "blobs", the same prefix write_ours
    // passes to add_tree.
    const std::string command = "cd '" + c.root().string() + "' && zip -r -6 -q '" + out.string() + "' blobs";
    if (std::system(command.c_str()) != 0) return state.SkipWithError("zip failed");
  }
  report(state, out);
}

void BM_ArchiveExtract(benchmark::State& state) {
  const Corpus& c = corpus(static_cast<Content>(state.range(0)));
  // A filter may have left out BM_ArchiveWrite, so the archive is made here if needed, outside the
  // timed loop.
  if (!fs::exists(c.archive())) write_ours(c, c.archive());
  const fs::path target = c.root() / "extracted";
  ExtractOptions options;
  options.sync = state.range(1) != 0;
  for (auto _ : state) {
    // Emptying the target is not timed, and each iteration extracts into a fresh folder.
    state.PauseTiming();
    fs::remove_all(target);
    fs::create_directories(target);
    state.ResumeTiming();
    if (!extract_archive(c.archive(), target, options).ok()) return state.SkipWithError("extract failed");
  }
  report(state, c.archive());
}

void BM_ArchiveExtractUnzip(benchmark::State& state) {
  if (!have("unzip")) return state.SkipWithError("unzip is not installed");
  const Corpus& c = corpus(static_cast<Content>(state.range(0)));
  // unzip reads the archive our writer made, so both extractors get the same input.
  if (!fs::exists(c.archive())) write_ours(c, c.archive());
  const fs::path target = c.root() / "unzipped";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(target);
    fs::create_directories(target);
    state.ResumeTiming();
    // -o overwrites without asking, so unzip cannot stop at a prompt. The measured time includes
    // starting the shell and the tool.
    const std::string command = "unzip -qq -o '" + c.archive().string() + "' -d '" + target.string() + "'";
    if (std::system(command.c_str()) != 0) return state.SkipWithError("unzip failed");
  }
  report(state, c.archive());
}

// Peak memory of archiving one 1 GiB file, measured in a child process so that nothing else the
// benchmark allocated counts. The writer chunks large files, so this stays far below 1 GiB.
void BM_ArchiveWriteOneGiBFile(benchmark::State& state) {
  // Only the corpus's temporary folder is used here; the big file and its archive are removed with
  // it at exit.
  const Corpus& c = corpus(Content::kCompressible);
  const fs::path big = c.root() / "big.bin";
  // The block's end closes the stream, which flushes the file before the child reads it, and frees
  // the 16 MiB buffer before the fork.
  if (!fs::exists(big)) {
    std::mt19937_64 rng(3);
    std::string data;
    std::ofstream out(big, std::ios::binary);
    // 64 pieces of 16 MiB make exactly 1 GiB.
    for (int i = 0; i < 64; ++i) {
      fill(data, 16u << 20, rng, Content::kCompressible);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
  }
  long peak_kib = 0;
  for (auto _ : state) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return state.SkipWithError("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
      auto writer = ZipWriter::create(c.root() / "big.zip");
      bool ok = writer.ok();
      if (ok) {
        auto added = (*writer)->add_file(big, "big.bin");
        // A false value from add_file counts as a failure too, even when the call itself reported
        // no error.
        ok = added.ok() && *added && (*writer)->finish().ok();
      }
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      // Linux gives ru_maxrss in KiB; -1 tells the parent that archiving failed.
      const long kib = ok ? usage.ru_maxrss : -1;
      (void)!::write(pipe_fds[1], &kib, sizeof kib);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end, so a child that dies before answering gives end of
    // file here instead of a read that blocks forever. After a failure the code still goes on to
    // close the pipe and reap the child.
    if (::read(pipe_fds[0], &peak_kib, sizeof peak_kib) != sizeof peak_kib || peak_kib < 0) {
      state.SkipWithError("child failed");
    }
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(big)));
  // KiB to MiB: 20,480 becomes 20. With several iterations this would be the last child's peak,
  // not the highest.
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

constexpr int kText = static_cast<int>(Content::kCompressible);
constexpr int kRandom = static_cast<int>(Content::kRandom);

// Wall time is used throughout because the work of subprocesses does not show in this process's
// own CPU time.
BENCHMARK(BM_ArchiveWrite)->Arg(kText)->Arg(kRandom)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveWriteInfoZip)->Arg(kText)->Arg(kRandom)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The second argument switches syncing on; that variant runs on the compressible data only.
BENCHMARK(BM_ArchiveExtract)->Args({kText, 0})->Args({kText, 1})->Args({kRandom, 0})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveExtractUnzip)->Arg(kText)->Arg(kRandom)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveWriteOneGiBFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
