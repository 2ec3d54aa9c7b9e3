// Attaching several files of the disk in one call, each named after its path and typed by its
// extension. A file that fails is skipped with one line to the report instead of failing the call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/attachments.h"
#include "util/result.h"
#include "vault/file_writer.h"
#include "vault/session.h"

namespace grix::files {

inline constexpr std::string_view kUnnamedFile = "unnamed";
inline constexpr std::string_view kOctetStream = "application/octet-stream";

// Receives the line of each skipped file (the product writes it to standard error).
using SkipReport = std::function<void(std::string_view line)>;

// The MIME type of an extension that is already lower-cased: png, jpg, jpeg, gif, webp, svg, mp4,
// webm, mov, mp3, wav, ogg, pdf, json, txt and zip have their own; everything else, the empty
// extension included, is "application/octet-stream".
std::string_view mime_type_for_extension(std::string_view extension);

// The attachment name of a path: its last component, "/" separating components and "." components
// left out ("a/b.txt/" and "a/b.txt/." give "b.txt"); "unnamed" when there is none (the path is
// empty, a root or only "."), when it is "..", or when it is not valid UTF-8.
std::string display_name_for_path(std::string_view path);

// The extension of a file name, lower-cased: what follows its last "." ("" for a name ending in
// "."). None (the empty text) when the name has no "." or only one, at its start (".png"), and when
// the extension is not valid UTF-8.
std::string extension_of(std::string_view file_name);

// The MIME type of the extension of the path's last component (the component of
// display_name_for_path, also when that name is not UTF-8).
std::string_view mime_type_for_path(std::string_view path);

// `bulk_attach_files`: attaches each path of `file_paths`, in order, into `folder_id` (no folder
// when absent), with the name and MIME type above; returns the records of the files attached.
// A file is skipped, with one line to `report`, when reading it ("Skipping {path}: {error}"; a
// path with a NUL, a folder, a named pipe or a device cannot be read, nor a file whose read fails
// or that is too large: see UserFileReader and attach_file),
// encrypting it ("Skipping {path} (encrypt failed): {error}"), writing its blob file ("Skipping
// {path} (write failed): {error}") or inserting its row ("Skipping {path} (db failed): {error}")
// fails; a blob file whose row failed is removed. Each file is read, encrypted and written piece by
// piece (write_blob_from), so memory does not grow with it.
// Errors that end the call: the database cannot be opened (before any file is read), a name or
// MIME type cannot be encrypted (the files attached before stay).
Result<std::vector<Attachment>> bulk_attach_files(const vault::Session& session,
                                                  const std::vector<std::string>& file_paths,
                                                  const std::optional<std::string>& folder_id,
                                                  const SkipReport& report,
                                                  const vault::FileWriter& files = vault::FileWriter());

}  // namespace grix::files
