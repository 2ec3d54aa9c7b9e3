#include "notes/search_index.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <span>
#include <thread>

#include "notes/body_text.h"
#include "tags/tags.h"
#include "crypto/cipher.h"
#include "db/rows.h"
#include "db/sqlite.h"
#include "util/fatal.h"
#include "util/file_io.h"
#include "util/unicode_text.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/display_text.h"
#include "vault/paths.h"

namespace grix::notes {
namespace {

std::filesystem::path index_path(const std::filesystem::path& dir) { return dir / vault::kSearchIndexFile; }

struct NoteRow {
  std::string id;
  Bytes title;
  std::string body_blob_id;
  std::optional<Bytes> tags;
};

Result<NoteRow> read_note_row(const db::Statement& stmt) {
  NoteRow row;
  GRIX_TRY_STATUS(stmt.read(row.id, row.title, row.body_blob_id, row.tags));
  return row;
}

// One note's entry and the exact size of its JSON, measured by the worker that made it, so the
// reply is allocated once at its final size.
struct BuiltEntry {
  SearchEntry entry;
  std::size_t json_size = 0;
};

// Note rows passed from the thread that reads them to the workers, in batches, with a place for
// each row's entry. Elements of a deque stay where they are when more are appended, so a worker
// fills its entry without the lock while the reader goes on appending.
class NoteQueue {
 public:
  static constexpr std::size_t kBatch = 64;

  void publish(std::vector<NoteRow>&& batch) {
    {
      std::lock_guard lock(mutex_);
      for (NoteRow& row : batch) {
        rows_.push_back(std::move(row));
        entries_.emplace_back();
      }
    }
    ready_.notify_all();
  }

  // No more rows will come; waiting workers finish what is left and stop.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // The next unclaimed row and its entry; false once every row is claimed and the queue is closed.
  bool take(NoteRow*& row, BuiltEntry*& entry) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return next_ < rows_.size() || closed_; });
    if (next_ == rows_.size()) return false;
    row = &rows_[next_];
    entry = &entries_[next_];
    ++next_;
    return true;
  }

  // The entries in row order, once no worker runs any more.
  std::vector<BuiltEntry> take_entries() {
    return std::vector<BuiltEntry>(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()));
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<NoteRow> rows_;
  std::deque<BuiltEntry> entries_;
  std::size_t next_ = 0;
  bool closed_ = false;
};

// The memory one worker reuses from note to note.
struct Scratch {
  Bytes file;
  std::string text;
};

// The body text of one note; empty when its file cannot be read, decrypted or decoded.
std::string read_body_text(const std::filesystem::path& dir, crypto::KeyView key, std::string_view body_blob_id,
                           Scratch& scratch) {
  auto path = vault::checked_blob_path(dir, body_blob_id);
  if (!path.ok()) return {};
  auto stored = read_file_into(*path, scratch.file, LastLink::kRefuse);
  if (!stored.ok()) return {};
  auto plaintext = crypto::decrypt_in_place(key, *stored);
  if (!plaintext.ok()) return {};
  return notes::body_text_of(as_text(*plaintext), scratch.text);
}

// The size of an entry's JSON as write_json writes it.
std::size_t json_size(const SearchEntry& entry) {
  // The keys and punctuation: the JSON of an entry with empty texts, less the quotes of its three texts.
  static const std::size_t frame = json::to_text(SearchEntry{}).size() - 3 * 2;
  std::size_t size = frame + json::quoted_size(entry.id) + json::quoted_size(entry.title) +
                     json::quoted_size(entry.body_text);
  for (const std::string& tag : entry.tags) size += json::quoted_size(tag);
  if (entry.tags.size() > 1) size += entry.tags.size() - 1;  // commas
  return size;
}

BuiltEntry make_entry(const std::filesystem::path& dir, crypto::KeyView key, NoteRow& row, Scratch& scratch) {
  BuiltEntry built;
  SearchEntry& entry = built.entry;
  entry.title = vault::decrypt_display_text(key, row.title);
  entry.body_text = read_body_text(dir, key, row.body_blob_id, scratch);
  entry.tags = tags::decode_note_tags(key, row.tags);
  entry.id = std::move(row.id);
  built.json_size = json_size(entry);
  return built;
}

// Runs `work` on this thread and, when there are more than a few `batches` of it, on one more thread
// per further core; returns when every run has returned.
template <class Work>
void run_on_all_cores(std::size_t batches, Work&& work) {
  {
    std::vector<std::jthread> helpers;
    if (batches > 1) {
      const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
      for (std::size_t t = 1; t < std::min(cores, batches); ++t) helpers.emplace_back(work);
    }
    work();
  }  // the helpers are joined here
}

// Entries written into the reply by one thread at a time.
constexpr std::size_t kWriteBatch = 16;

// One entry per note row, in the table's order; bodies are read, decrypted and parsed on all cores.
Result<std::vector<BuiltEntry>> build_entries(const vault::Session& session) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(vault::database_path(session.dir)));
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT id, title_encrypted, body_blob_id, tags_encrypted FROM notes"));

  // The workers start on the first rows while this thread reads the rest.
  NoteQueue queue;
  const crypto::KeyView key = session.keys.vault_key();
  auto work = [&] {
    Scratch scratch;
    NoteRow* row = nullptr;
    BuiltEntry* entry = nullptr;
    while (queue.take(row, entry)) *entry = make_entry(session.dir, key, *row, scratch);
  };
  std::vector<std::jthread> workers;  // joined before `queue` goes, also on an early return
  auto start_workers = [&] {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned t = 1; t < cores; ++t) workers.emplace_back(work);
  };
  auto stop = [&] {
    queue.close();
    workers.clear();
  };

  std::vector<NoteRow> batch;
  auto publish = [&] {
    queue.publish(std::move(batch));
    batch.clear();
  };
  const Status walked = db::for_each_row(stmt, [&](const db::Statement& current) -> Status {
    GRIX_TRY_ASSIGN(NoteRow row, read_note_row(current));  // a row that cannot be read fails the whole rebuild
    batch.push_back(std::move(row));
    if (batch.size() == NoteQueue::kBatch) {
      publish();
      // A vault with only a handful of notes is not worth the threads.
      if (workers.empty()) start_workers();
    }
    return ok_status();
  });
  if (!walked.ok()) {
    stop();
    return walked.error();
  }
  if (!batch.empty()) publish();
  queue.close();
  work();
  workers.clear();
  return queue.take_entries();
}

}  // namespace

void write_json(json::Writer& out, const SearchEntry& entry) {
  out.begin_object();
  out.member("id", entry.id);
  out.member("title", entry.title);
  out.member("body_text", entry.body_text);
  out.member("tags", entry.tags);
  out.end_object();
}

Result<std::optional<std::string>> read_search_index(const std::filesystem::path& dir, crypto::KeyView vault_key) {
  const auto path = index_path(dir);
  // No file, or none that can be looked at: nothing was saved yet.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::optional<std::string>();
  GRIX_TRY_STATUS(vault::refuse_links_inside(dir, path));
  GRIX_TRY_ASSIGN(Bytes stored, read_file(path, LastLink::kRefuse));
  auto plaintext = crypto::decrypt_data(vault_key, stored);
  if (!plaintext.ok()) return make_error(std::string(kSearchIndexDecryptFailedText));
  std::string_view text = as_text(*plaintext);
  if (!unicode::is_valid_utf8(text)) return make_error(std::string(kSearchIndexInvalidUtf8Text));
  return std::optional<std::string>(std::string(text));
}

Result<std::string> read_search_index_json(const std::filesystem::path& dir, crypto::KeyView vault_key) {
  const auto path = index_path(dir);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::string("null");
  GRIX_TRY_STATUS(vault::refuse_links_inside(dir, path));

  // The file is read to the end of a buffer with room for the escapes in front of it, decrypted
  // there, and quoted towards the front in the same pass that checks it: the index is held once,
  // not as file, text and reply.
  const std::uintmax_t expected = std::filesystem::file_size(path, ec);
  const std::size_t guess = ec ? 0 : static_cast<std::size_t>(expected);
  std::string buffer;
  buffer.reserve(guess + guess / 16 + 64);
  const std::size_t head = buffer.capacity() - guess;
  buffer.assign(head, '\0');
  GRIX_TRY_STATUS(read_file_chunks(path, [&](ByteView chunk) { buffer.append(as_text(chunk)); }, LastLink::kRefuse));
  const std::span<std::uint8_t> stored(reinterpret_cast<std::uint8_t*>(buffer.data()) + head, buffer.size() - head);
  auto plaintext = crypto::decrypt_in_place(vault_key, stored);
  if (!plaintext.ok()) return make_error(std::string(kSearchIndexDecryptFailedText));
  const std::string_view text = as_text(*plaintext);
  const auto offset = static_cast<std::size_t>(text.data() - buffer.data());
  if (!json::quote_in_place_if_utf8(buffer, offset, text.size())) {
    return make_error(std::string(kSearchIndexInvalidUtf8Text));
  }
  return buffer;
}

Status write_search_index(const std::filesystem::path& dir, crypto::KeyView vault_key, std::string_view data,
                          const vault::FileWriter& files) {
  GRIX_TRY_ASSIGN(Bytes encrypted, crypto::encrypt_data(vault_key, as_bytes(data)));
  return files.replace(index_path(dir), encrypted);
}

Status write_search_index_in_place(const std::filesystem::path& dir, crypto::KeyView vault_key, std::string& data,
                                   const vault::FileWriter& files) {
  // The text moves up to make room for the nonce in front of it, and the tag goes after it: within
  // the room the string already has, as a decoded argument has whenever its JSON held an escape.
  const std::size_t size = data.size();
  data.resize(size + crypto::kBlobOverhead);
  std::memmove(data.data() + crypto::kNonceSize, data.data(), size);
  const std::span<std::uint8_t> value(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
  GRIX_TRY_STATUS(crypto::encrypt_in_place(vault_key, value));
  return files.replace(index_path(dir), value);
}

Result<std::vector<SearchEntry>> build_search_index(const vault::Session& session) {
  GRIX_TRY_ASSIGN(std::vector<BuiltEntry> built, build_entries(session));
  std::vector<SearchEntry> entries;
  entries.reserve(built.size());
  for (BuiltEntry& b : built) entries.push_back(std::move(b.entry));
  return entries;
}

Result<std::string> build_search_index_json(const vault::Session& session) {
  GRIX_TRY_ASSIGN(std::vector<BuiltEntry> built, build_entries(session));
  // Each entry's place in the reply is known from the sizes measured by the workers, so the reply
  // is allocated once, with the commas between entries already in it, and the entries are written
  // into their places on all cores.
  std::vector<std::size_t> offsets(built.size());
  std::size_t size = 1;  // '['
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (i > 0) ++size;  // ','
    offsets[i] = size;
    size += built[i].json_size;
  }
  ++size;  // ']'
  std::string reply(size, ',');
  reply.front() = '[';
  reply.back() = ']';
  std::atomic<std::size_t> next{0};
  run_on_all_cores(built.size() / kWriteBatch, [&] {
    json::Writer out;
    for (;;) {
      const std::size_t first = next.fetch_add(kWriteBatch);
      if (first >= built.size()) return;
      for (std::size_t i = first; i < std::min(first + kWriteBatch, built.size()); ++i) {
        out.clear();
        write_json(out, built[i].entry);
        if (out.size() != built[i].json_size) fatal("a search entry's JSON is not the size measured for it");
        std::memcpy(reply.data() + offsets[i], out.text().data(), out.size());
      }
    }
  });
  return reply;
}

Status save_search_index(const vault::Session& session, std::string& data, const vault::FileWriter& files) {
  return write_search_index_in_place(session.dir, session.keys.vault_key(), data, files);
}

Status save_search_index(const vault::Session& session, std::string_view data, const vault::FileWriter& files) {
  return write_search_index(session.dir, session.keys.vault_key(), data, files);
}

Result<std::string> load_search_index_json(const vault::Session& session) {
  return read_search_index_json(session.dir, session.keys.vault_key());
}

Result<std::optional<std::string>> load_search_index(const vault::Session& session) {
  return read_search_index(session.dir, session.keys.vault_key());
}

}  // namespace grix::notes
