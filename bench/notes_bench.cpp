// Costs of the note commands on a generated vault: 10,000 notes (and 1,000, to show how each cost
// grows), bodies from 2 KB to 1 MB (mostly small, a few large), 30 revisions on every tenth note
// (30,000 revisions in the large vault).
//
// build_search_index is measured beside the plain cost of reading and decrypting every body file,
// once on one core and once on all cores: the rebuild should reach at least half the throughput of
// the all-core read-and-decrypt.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "notes/search_index.h"
#include "crypto/cipher.h"
#include "crypto/random.h"
#include "db/sqlite.h"
#include "notes/body_text.h"
#include "notes/history.h"
#include "notes/notes.h"
#include "tags/tags.h"
#include "util/file_io.h"
#include "vault/creation.h"
#include "vault/database.h"
#include "vault/env.h"
#include "vault/paths.h"
#include "vault/unlock.h"

namespace {

using namespace grix;

// One note in ten keeps the full 30 revisions.
constexpr int kRevisionEvery = 10;

// A document like the editor writes: paragraphs and headings of text runs, some with marks.
std::string make_document(std::mt19937_64& rng, std::size_t target_bytes) {
  static const char* const kWords[] = {"vault", "note", "encrypted", "folder", "revision", "search", "index",
                                       "Grüße", "quick", "brown", "fox", "über", "the", "and", "of", "a"};
  std::string doc = R"({"type":"doc","content":[)";
  bool first_block = true;
  while (doc.size() < target_bytes) {
    if (!first_block) doc += ',';
    first_block = false;
    const bool heading = rng() % 8 == 0;
    doc += heading ? R"({"type":"heading","attrs":{"level":2},"content":[)" : R"({"type":"paragraph","content":[)";
    const int runs = 1 + static_cast<int>(rng() % 4);
    for (int r = 0; r < runs; ++r) {
      if (r > 0) doc += ',';
      doc += rng() % 3 == 0 ? R"({"type":"text","marks":[{"type":"bold"}],"text":")" : R"({"type":"text","text":")";
      const int words = 3 + static_cast<int>(rng() % 20);
      for (int w = 0; w < words; ++w) {
        if (w > 0) doc += ' ';
        doc += kWords[rng() % std::size(kWords)];
      }
      doc += "\"}";
    }
    doc += "]}";
  }
  doc += "]}";
  return doc;
}

// 90% of 2-8 KB, 9% of 8-64 KB, 1% of 256 KB-1 MB.
std::size_t body_size(std::mt19937_64& rng) {
  const auto roll = rng() % 100;
  if (roll < 90) return 2048 + rng() % 6144;
  if (roll < 99) return 8192 + rng() % (56 * 1024);
  return 256 * 1024 + rng() % (768 * 1024);
}

class GeneratedVault {
 public:
  explicit GeneratedVault(int notes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "grix-notes-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    const auto dir = root_ / "Grix";
    vault::Env env;
    env.kdf = crypto::KdfParams{1, 8 * 1024};  // the vault's cost is not what is measured here
    if (!vault::initialize_vault("bench", dir, env).ok()) std::abort();
    auto keys = vault::unlock_with_password("bench", dir, env);
    if (!keys.ok()) std::abort();
    session_ = vault::Session{*keys, dir};
    fill(notes);
  }
  GeneratedVault(const GeneratedVault&) = delete;
  GeneratedVault& operator=(const GeneratedVault&) = delete;
  ~GeneratedVault() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const vault::Session& session() const { return session_; }
  const std::vector<std::string>& note_ids() const { return ids_; }
  // The body blob ids as the rows name them now: a save gives its note a new one.
  std::vector<std::string> body_blob_ids() const {
    auto conn = vault::open_database(vault::database_path(session_.dir));
    if (!conn.ok()) std::abort();
    auto stmt = conn->prepare("SELECT body_blob_id FROM notes");
    if (!stmt.ok()) std::abort();
    std::vector<std::string> ids;
    for (;;) {
      auto row = stmt->step();
      if (!row.ok()) std::abort();
      if (!*row) return ids;
      ids.push_back(*stmt->get_text(0));
    }
  }
  std::int64_t body_bytes() const { return body_bytes_; }

 private:
  // Rows in one transaction and files without syncing: generation is not what is measured.
  void fill(int notes) {
    std::mt19937_64 rng(42);
    const auto& dir = session_.dir;
    const crypto::KeyView key = session_.keys.vault_key();
    auto conn = vault::open_database(vault::database_path(dir));
    if (!conn.ok() || !conn->execute_batch("BEGIN").ok()) std::abort();
    std::int64_t now = vault::unix_now() - notes;
    for (int i = 0; i < notes; ++i) {
      const std::string id = crypto::new_uuid_v4();
      const std::string blob_id = crypto::new_uuid_v4();
      const std::string body = make_document(rng, body_size(rng));
      const Bytes sealed_body = *crypto::encrypt_data(key, as_bytes(body));
      if (!write_new_file(vault::blob_path(dir, blob_id), sealed_body, write_all_to_fd).ok()) std::abort();
      body_bytes_ += static_cast<std::int64_t>(sealed_body.size());
      std::vector<std::string> tags;
      for (std::uint64_t t = rng() % 4; t > 0; --t) tags.push_back("tag" + std::to_string(rng() % 50));
      Bytes tags_value;
      if (!tags.empty()) tags_value = *crypto::encrypt_data(key, as_bytes(*tags::encode_tag_list(tags)));
      const Bytes title = *crypto::encrypt_data(key, as_bytes("Note number " + std::to_string(i)));
      ++now;
      if (!conn->execute("INSERT INTO notes (id, folder_id, title_encrypted, body_blob_id, tag_hashes, created_at, "
                         "updated_at, revision_count, tags_encrypted, is_pinned) VALUES (?1, NULL, ?2, ?3, ?4, ?5, "
                         "?5, 0, ?6, 0)",
                         id, title, blob_id, tags::tag_hashes_for(session_.keys.index_key(), tags), now,
                         tags_value)
               .ok()) {
        std::abort();
      }
      // (Large bodies get no copies: they would only make the vault slow to generate.)
      if (i % kRevisionEvery == 0 && sealed_body.size() < 64 * 1024) add_revisions(*conn, id, sealed_body, now);
      ids_.push_back(id);
    }
    if (!conn->execute_batch("COMMIT").ok()) std::abort();
  }

  void add_revisions(db::Connection& conn, const std::string& note_id, const Bytes& body, std::int64_t now) {
    const auto folder = vault::revision_dir(session_.dir, note_id);
    std::filesystem::create_directories(folder);
    for (int r = 0; r < 30; ++r) {
      const std::string blob_id = crypto::new_uuid_v4();
      if (!write_new_file(folder / (blob_id + ".bin"), body).ok()) std::abort();
      if (!conn.execute("INSERT INTO revisions (note_id, blob_id, nonce, created_at) VALUES (?1, ?2, zeroblob(12), ?3)",
                        note_id, blob_id, now - 30 + r)
               .ok()) {
        std::abort();
      }
    }
  }

  std::filesystem::path root_;
  vault::Session session_;
  std::vector<std::string> ids_;
  std::int64_t body_bytes_ = 0;
};

// One generated vault per size for the whole run.
GeneratedVault& generated(int notes) {
  static std::map<int, std::unique_ptr<GeneratedVault>> vaults;
  auto& slot = vaults[notes];
  if (!slot) slot = std::make_unique<GeneratedVault>(notes);
  return *slot;
}

void BM_ListNotes(benchmark::State& state) {
  auto& vault = generated(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto listed = notes::list_notes(vault.session());
    if (!listed.ok()) state.SkipWithError(listed.message().c_str());
    benchmark::DoNotOptimize(listed);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListNotes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildSearchIndex(benchmark::State& state) {
  auto& vault = generated(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto entries = notes::build_search_index(vault.session());
    if (!entries.ok()) state.SkipWithError(entries.message().c_str());
    benchmark::DoNotOptimize(entries);
    state.PauseTiming();  // freeing the result is the caller's business
    { auto dropped = std::move(entries); }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * vault.body_bytes());
}
BENCHMARK(BM_BuildSearchIndex)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under build_search_index: read and decrypt every body file, nothing else.
void read_and_decrypt_bodies(const GeneratedVault& vault, const std::vector<std::string>& ids, unsigned threads) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < ids.size(); i = next++) {
      auto sealed = read_file(vault::blob_path(vault.session().dir, ids[i]));
      auto plain = crypto::decrypt_data(vault.session().keys.vault_key(), *sealed);
      benchmark::DoNotOptimize(plain);
    }
  };
  std::vector<std::jthread> workers;
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
}

void BM_ReadAndDecryptBodiesOneCore(benchmark::State& state) {
  auto& vault = generated(static_cast<int>(state.range(0)));
  const std::vector<std::string> ids = vault.body_blob_ids();
  for (auto _ : state) read_and_decrypt_bodies(vault, ids, 1);
  state.SetBytesProcessed(state.iterations() * vault.body_bytes());
}
BENCHMARK(BM_ReadAndDecryptBodiesOneCore)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndDecryptBodiesAllCores(benchmark::State& state) {
  auto& vault = generated(static_cast<int>(state.range(0)));
  const std::vector<std::string> ids = vault.body_blob_ids();
  for (auto _ : state) read_and_decrypt_bodies(vault, ids, std::max(1U, std::thread::hardware_concurrency()));
  state.SetBytesProcessed(state.iterations() * vault.body_bytes());
}
BENCHMARK(BM_ReadAndDecryptBodiesAllCores)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// build_search_index against reading and decrypting the same bodies on all cores, alternating
// within each iteration so that both meet the same machine load. "ratio" is the rebuild's
// throughput as a fraction of the read-and-decrypt throughput.
void BM_SearchIndexVersusReadAndDecrypt(benchmark::State& state) {
  auto& vault = generated(10000);
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::vector<std::string> ids = vault.body_blob_ids();
  double build_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    read_and_decrypt_bodies(vault, ids, cores);
    auto middle = std::chrono::steady_clock::now();
    auto entries = notes::build_search_index(vault.session());
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(entries);
    floor_seconds += std::chrono::duration<double>(middle - start).count();
    build_seconds += std::chrono::duration<double>(end - middle).count();
  }
  state.counters["ratio"] = floor_seconds / build_seconds;
  state.counters["build_GBps"] = static_cast<double>(state.iterations()) * static_cast<double>(vault.body_bytes()) /
                                 build_seconds / 1e9;
  state.counters["read_decrypt_GBps"] = static_cast<double>(state.iterations()) *
                                        static_cast<double>(vault.body_bytes()) / floor_seconds / 1e9;
}
BENCHMARK(BM_SearchIndexVersusReadAndDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The text extraction alone, on one core: a 1 MB document.
void BM_BodyText1MiB(benchmark::State& state) {
  std::mt19937_64 rng(7);
  const std::string doc = make_document(rng, 1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(notes::body_text_of(doc));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_BodyText1MiB)->Unit(benchmark::kMillisecond);

// A capture on a note that already holds 30 revisions: copy, insert, and prune one.
void BM_CaptureRevision(benchmark::State& state) {
  auto& vault = generated(static_cast<int>(state.range(0)));
  const std::string& note = vault.note_ids()[0];
  for (auto _ : state) {
    auto captured = notes::capture_revision(vault.session(), note);
    if (!captured.ok()) state.SkipWithError(captured.message().c_str());
  }
}
BENCHMARK(BM_CaptureRevision)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListRevisions(benchmark::State& state) {
  auto& vault = generated(static_cast<int>(state.range(0)));
  const std::string& note = vault.note_ids()[kRevisionEvery];
  for (auto _ : state) {
    auto list = notes::list_revisions(vault.session(), note);
    if (!list.ok() || list->size() != 30) state.SkipWithError("unexpected revision list");
  }
}
BENCHMARK(BM_ListRevisions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The editor's save of a note of `range(1)` bytes.
void BM_UpdateNote(benchmark::State& state) {
  auto& vault = generated(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(3);
  const std::string body = make_document(rng, static_cast<std::size_t>(state.range(1)));
  const std::string& note = vault.note_ids()[vault.note_ids().size() / 2];
  for (auto _ : state) {
    auto saved = notes::update_note(vault.session(), note, "Edited", body, std::nullopt);
    if (!saved.ok()) state.SkipWithError(saved.message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_UpdateNote)
    ->Args({1000, 4096})
    ->Args({10000, 4096})
    ->Args({10000, 1 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeleteNote(benchmark::State& state) {
  auto& vault = generated(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto id = notes::create_note(vault.session(), "doomed", "{}", std::nullopt, std::nullopt);
    state.ResumeTiming();
    auto deleted = notes::delete_note(vault.session(), *id);
    if (!deleted.ok()) state.SkipWithError(deleted.message().c_str());
  }
}
BENCHMARK(BM_DeleteNote)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
