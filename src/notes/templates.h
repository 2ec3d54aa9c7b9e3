// Custom note templates: encrypted name and description in `note_templates`, the body in a blob
// file of its own (blobs/{body_blob_id}.bin), which an update replaces by a new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/json_writer.h"
#include "util/result.h"
#include "vault/file_writer.h"
#include "vault/session.h"

namespace grix::notes {

inline constexpr std::string_view kTemplateBodyDecryptFailedText = "failed to decrypt template body";
// The body of a template whose decrypted body is not UTF-8: an empty document.
inline constexpr std::string_view kEmptyDocumentPlaceholder = "{}";

// One element of `list_templates`. Name and description read "[encrypted]" when they cannot be
// decrypted or are not UTF-8.
struct TemplateSummary {
  std::string id;
  std::string name;
  std::string description;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// The result of `get_template`.
struct NoteTemplate {
  std::string id;
  std::string name;
  std::string description;
  std::string body;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// {"id","name","description","sort_order","created_at","updated_at"}.
void write_json(json::Writer& out, const TemplateSummary& summary);
// {"id","name","description","body","sort_order","created_at","updated_at"}.
void write_json(json::Writer& out, const NoteTemplate& note_template);

// The largest `sort_order` of all templates, 0 when there are none.
Result<std::int64_t> max_template_sort_order(db::Connection& conn);

// ---- One function per command ----

// `list_templates`: ascending `sort_order`, the most recently updated first among equals.
Result<std::vector<TemplateSummary>> list_templates(const vault::Session& session);

// `get_template`: "Query returned no rows", the file system's text, or "failed to decrypt template
// body"; a body that is not UTF-8 reads "{}".
Result<NoteTemplate> get_template(const vault::Session& session, const std::string& id);

// `create_template`: a new template after all others (largest sort order + 1, or 1 when that cannot
// be read); returns its id. When the row cannot be inserted, the body file written for it is removed.
Result<std::string> create_template(const vault::Session& session, const std::string& name,
                                    const std::string& description, const std::string& body,
                                    const vault::FileWriter& files = vault::FileWriter());

// `update_template`: replaces name, description and body and sets `updated_at`. The body goes into
// a new blob file that one statement names together with the other values; the old file is
// removed after it. A failure or a kill leaves the template wholly old or wholly new.
// "Query returned no rows" for an unknown id, before anything is written.
Status update_template(const vault::Session& session, const std::string& id, const std::string& name,
                       const std::string& description, const std::string& body,
                       const vault::FileWriter& files = vault::FileWriter());

// `delete_template`: deletes the row, then removes the body file (a failure to remove it is
// ignored). An unknown id succeeds.
Status delete_template(const vault::Session& session, const std::string& id);

}  // namespace grix::notes
