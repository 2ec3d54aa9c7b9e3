#include "notes/search_index.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "notes/body_text.h"
#include "tags/tags.h"
#include "crypto/cipher.h"
#include "db/rows.h"
#include "db/sqlite.h"
#include "util/file_io.h"
#include "util/cores.h"
#include "util/large_buffer.h"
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

// Note rows passed from the thread that reads them to the workers, in batches, with a place for
// what each row becomes. Elements of a deque stay where they are when more are appended, so a
// worker fills its place without the lock while the reader goes on appending.
template <class Built>
class NoteQueue {
 public:
  static constexpr std::size_t kBatch = 64;

  void publish(std::vector<NoteRow>&& batch) {
    {
      std::lock_guard lock(mutex_);
      for (NoteRow& row : batch) {
        rows_.push_back(std::move(row));
        built_.emplace_back();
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

  // The next unclaimed row and its place; false once every row is claimed and the queue is closed.
  bool take(NoteRow*& row, Built*& built) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return next_ < rows_.size() || closed_; });
    if (next_ == rows_.size()) return false;
    row = &rows_[next_];
    built = &built_[next_];
    ++next_;
    return true;
  }

  // What the rows became, in row order, once no worker runs any more.
  std::vector<Built> take_built() {
    return std::vector<Built>(std::make_move_iterator(built_.begin()), std::make_move_iterator(built_.end()));
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<NoteRow> rows_;
  std::deque<Built> built_;
  std::size_t next_ = 0;
  bool closed_ = false;
};

// The memory one worker reuses from note to note.
struct Scratch {
  Bytes file;
  std::string text;
};

// Where the body files of one rebuild are read from. The "blobs" folder is checked for a link once
// per rebuild rather than once per note (a folder that is one makes every body unreadable, as it
// would note by note); a body file that is a link is refused when it is opened.
struct BodyFolder {
  std::filesystem::path dir;  // the vault folder
  bool usable = false;
};

BodyFolder body_folder(const std::filesystem::path& dir) {
  return BodyFolder{dir, vault::refuse_links_inside(dir, vault::blobs_dir(dir)).ok()};
}

// The body text of one note, as a view into `scratch` (valid until its next use); empty when the
// body file cannot be read, decrypted or decoded.
std::string_view read_body_text(const BodyFolder& folder, crypto::KeyView key, std::string_view body_blob_id,
                                Scratch& scratch) {
  if (!folder.usable || !vault::is_safe_id(body_blob_id)) return {};
  auto stored = read_file_into(vault::blob_path(folder.dir, body_blob_id), scratch.file, LastLink::kRefuse);
  if (!stored.ok()) return {};
  auto plaintext = crypto::decrypt_in_place(key, *stored);
  if (!plaintext.ok()) return {};
  return notes::body_text_view(as_text(*plaintext), scratch.text);
}

// The fields of one row's entry besides its id; the body text lies in the worker's scratch.
struct EntryFields {
  std::string title;
  std::string_view body_text;
  std::vector<std::string> tags;
};

EntryFields read_entry_fields(const BodyFolder& folder, crypto::KeyView key, const NoteRow& row, Scratch& scratch) {
  EntryFields fields;
  fields.title = vault::decrypt_display_text(key, row.title);
  fields.body_text = read_body_text(folder, key, row.body_blob_id, scratch);
  fields.tags = tags::decode_note_tags(key, row.tags);
  return fields;
}

void write_entry_json(json::Writer& out, std::string_view id, std::string_view title, std::string_view body_text,
                      const std::vector<std::string>& tags) {
  out.begin_object();
  out.member("id", id);
  out.member("title", title);
  out.member("body_text", body_text);
  out.member("tags", tags);
  out.end_object();
}

// One result per note row, in the table's order. Every thread that takes part gets its own maker
// from `new_maker()` (called on that thread), which turns a row into a `Built`: bodies are read,
// decrypted and parsed on all cores while this thread reads the rows.
template <class Built, class NewMaker>
Result<std::vector<Built>> build_in_row_order(const vault::Session& session, NewMaker new_maker) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT id, title_encrypted, body_blob_id, tags_encrypted FROM notes"));

  NoteQueue<Built> queue;
  auto work = [&] {
    auto make = new_maker();
    NoteRow* row = nullptr;
    Built* built = nullptr;
    while (queue.take(row, built)) *built = make(*row);
  };
  std::vector<std::jthread> workers;  // joined before `queue` goes, also on an early return
  auto start_workers = [&] {
    for (unsigned t = 1; t < usable_cores(); ++t) workers.emplace_back(work);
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
    if (batch.size() == NoteQueue<Built>::kBatch) {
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
  return queue.take_built();
}

// Runs `work` on this thread and, when there are more than a few `batches` of it, on one more thread
// per further core; returns when every run has returned.
template <class Work>
void run_on_all_cores(std::size_t batches, Work&& work) {
  {
    std::vector<std::jthread> helpers;
    if (batches > 1) {
      for (std::size_t t = 1; t < std::min<std::size_t>(usable_cores(), batches); ++t) helpers.emplace_back(work);
    }
    work();
  }  // the helpers are joined here
}

// Entries copied into the reply by one thread at a time.
constexpr std::size_t kCopyBatch = 64;

// The JSON texts of the entries, copied in by the workers as they finish them, into large blocks
// that never move, so that the view of an entry stays valid until the reply is put together. One
// set for all workers: only the block being filled has room left, however many workers there are.
class JsonBlocks {
 public:
  std::string_view add(std::string_view text) {
    char* place = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (text.size() > kOwnBlockBytes) {
        place = new_block(text.size());  // the block being filled stays as it is
      } else {
        if (kBlockBytes - used_ < text.size()) {
          current_ = new_block(kBlockBytes);
          used_ = 0;
        }
        place = current_ + used_;
        used_ += text.size();
      }
    }
    std::memcpy(place, text.data(), text.size());  // outside the lock: the place is this text's alone
    return std::string_view(place, text.size());
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{8} << 20;
  static constexpr std::size_t kOwnBlockBytes = std::size_t{1} << 20;  // a larger text gets a block of its own

  char* new_block(std::size_t size) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    advise_huge_pages(blocks_.back().get(), size);
    return blocks_.back().get();
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;         // the block being filled
  std::size_t used_ = kBlockBytes;  // of `current_` (full while there is none)
};

}  // namespace

void write_json(json::Writer& out, const SearchEntry& entry) {
  write_entry_json(out, entry.id, entry.title, entry.body_text, entry.tags);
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
  reserve_large(buffer, guess + guess / 16 + 64);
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
  const crypto::KeyView key = session.keys.vault_key();
  const BodyFolder folder = body_folder(session.dir);
  return build_in_row_order<SearchEntry>(session, [&] {
    return [&, scratch = Scratch()](NoteRow& row) mutable {
      EntryFields fields = read_entry_fields(folder, key, row, scratch);
      return SearchEntry{std::move(row.id), std::move(fields.title), std::string(fields.body_text),
                         std::move(fields.tags)};
    };
  });
}

Result<std::string> build_search_index_json(const vault::Session& session) {
  // Each worker writes the JSON of its entries straight into blocks of its own (a body's text is
  // never held in a string of its own), and the reply is put together from them in row order,
  // allocated once at its final size.
  const crypto::KeyView key = session.keys.vault_key();
  const BodyFolder folder = body_folder(session.dir);
  JsonBlocks blocks;  // holds the texts the views below point into
  GRIX_TRY_ASSIGN(std::vector<std::string_view> entries, build_in_row_order<std::string_view>(session, [&] {
    return [&, scratch = Scratch(), out = json::Writer()](NoteRow& row) mutable {
      const EntryFields fields = read_entry_fields(folder, key, row, scratch);
      out.clear();
      write_entry_json(out, row.id, fields.title, fields.body_text, fields.tags);
      return blocks.add(out.text());
    };
  }));
  // Each entry's place in the reply follows from the sizes before it, so the entries are copied to
  // their places on all cores, the commas between them already there.
  std::vector<std::size_t> offsets(entries.size());
  std::size_t size = 1;  // '['
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) ++size;  // ','
    offsets[i] = size;
    size += entries[i].size();
  }
  ++size;  // ']'
  std::string reply;
  reserve_large(reply, size);
  reply.assign(size, ',');
  reply.front() = '[';
  reply.back() = ']';
  std::atomic<std::size_t> next{0};
  run_on_all_cores(entries.size() / kCopyBatch, [&] {
    for (std::size_t first = next.fetch_add(kCopyBatch); first < entries.size(); first = next.fetch_add(kCopyBatch)) {
      for (std::size_t i = first; i < std::min(first + kCopyBatch, entries.size()); ++i) {
        std::memcpy(reply.data() + offsets[i], entries[i].data(), entries[i].size());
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
