/*
 * Turns a list of disk paths into encrypted attachments, one turn of a loop per path. The path's
 * last component gives the name and, through its extension, the MIME type; the record is then
 * prepared, the blob file written and the database row inserted last. With that order a row is
 * inserted only after its blob was written, and a failed insert takes the blob away again. One
 * database connection and one key serve the whole call.
 */
#include "files/bulk_attach.h"

#include <array>
#include <utility>

#include "crypto/cipher.h"
#include "util/file_io.h"
#include "util/unicode_text.h"
#include "util/user_files.h"
#include "util/utf8.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/paths.h"

namespace grix::files {
namespace {

// Keys are lower case and have no dot, since the lookup compares them byte for byte. Keep the 16
// equal to the number of entries: a larger number would leave pairs of empty texts at the end, and
// a file without an extension would match one and get an empty MIME type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kMimeTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"pdf", "application/pdf"},
    {"json", "application/json"},
    {"txt", "text/plain"},
    {"zip", "application/zip"},
}};

// The last component of `path` that is neither empty nor ".", or nothing.
std::optional<std::string_view> last_component(std::string_view path) {
  // Works from the end: "a/b.txt/." first gives ".", then the empty part after the second slash,
  // then "b.txt". For "/" the path becomes empty and the loop ends without a name.
  while (!path.empty()) {
    const std::size_t slash = path.rfind('/');
    const std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!part.empty() && part != ".") return part;
    // Without this break a path such as "." would be cut to itself and the loop would not end.
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
  }
  return std::nullopt;
}

}  // namespace

std::string_view mime_type_for_extension(std::string_view extension) {
  for (const auto& [known, mime_type] : kMimeTypes) {
    if (extension == known) return mime_type;
  }
  return kOctetStream;
}

std::string display_name_for_path(std::string_view path) {
  const std::optional<std::string_view> name = last_component(path);
  if (!name || *name == ".." || !is_valid_utf8(*name)) return std::string(kUnnamedFile);
  return std::string(*name);
}

std::string extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = file_name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return {};
  return unicode::lower_for_ascii_keys(extension);
}

std::string_view mime_type_for_path(std::string_view path) {
  // The temporary extension text may die here, because the result points into the constant table
  // or at kOctetStream, not into the extension.
  return mime_type_for_extension(extension_of(last_component(path).value_or("")));
}

Result<std::vector<Attachment>> bulk_attach_files(const vault::Session& session,
                                                  const std::vector<std::string>& file_paths,
                                                  const std::optional<std::string>& folder_id,
                                                  const SkipReport& report, const vault::FileWriter& files) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  const crypto::KeyView key = session.keys.vault_key();
  std::vector<Attachment> attached;
  attached.reserve(file_paths.size());
  for (const std::string& path : file_paths) {
    auto source = UserFileReader::open(path, crypto::kMaxPlaintextSize);
    if (!source.ok()) {
      report("Skipping " + path + ": " + source.message());
      continue;
    }
    // The name is the file's own, also when the path has no usable last component ("unnamed");
    // the type comes from that name's extension.
    const std::string name = display_name_for_path(path);
    const std::string_view mime_type = mime_type_for_path(path);
    // Unlike the skips around it, an error here leaves the function, so the caller gets the error
    // and not the records collected so far.
    GRIX_TRY_ASSIGN(NewAttachment attachment,
                    prepare_attachment(key, name, mime_type, folder_id, EmptyMimeType::kZeroLength));
    auto blob = vault::checked_blob_path(session.dir, attachment.blob_id);
    if (!blob.ok()) {
      report("Skipping " + path + " (write failed): " + blob.message());
      continue;
    }
    StoreStep failed{};
    auto size = write_blob_from(files, key, *source, *blob, failed);
    if (!size.ok()) {
      switch (failed) {
        case StoreStep::kRead: report("Skipping " + path + ": " + size.message()); break;
        case StoreStep::kEncrypt: report("Skipping " + path + " (encrypt failed): " + size.message()); break;
        case StoreStep::kWrite: report("Skipping " + path + " (write failed): " + size.message()); break;
      }
      continue;
    }
    // The size is known only once the whole file has been streamed, and it must be set before the
    // row is inserted.
    attachment.record.size_plaintext = *size;
    if (Status inserted = insert_attachment_row(conn, attachment); !inserted.ok()) {
      report("Skipping " + path + " (db failed): " + inserted.message());
      (void)remove_file_if_exists(*blob);
      continue;
    }
    attached.push_back(std::move(attachment.record));
  }
  return attached;
}

}  // namespace grix::files
