// Files saved outside the vault (an exported file, a note export) at sizes around the pieces
// they are read and written in, each over a larger and a smaller earlier file: the destination
// holds exactly the new content and nothing else is left in its folder.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "files/attachments.h"
#include "support/app_vault.h"
#include "util/file_io.h"

namespace grix::commands {
namespace {

using files::attach_file_bytes;


namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppVault;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

// Printable text (a note export is JSON text on the way), different for every size.
std::string sample_text(std::size_t size) {
  std::mt19937 rng(static_cast<unsigned>(size));
  std::string out(size, ' ');
  for (char& c : out) c = static_cast<char>('a' + rng() % 26);
  return out;
}

TEST(Exports, EverySizeReplacesTheDestinationWholeAndLeavesNothingBeside) {
  const std::size_t sizes[] = {0,    1,        64 * kKiB - 1, 64 * kKiB,    64 * kKiB + 1,
                               kMiB - 1, kMiB, kMiB + 1,      4 * kMiB + 1, 16 * kMiB + 1};
  AppVault app;
  const fs::path folder = app.temp_root() / "exports";
  fs::create_directories(folder);
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string text = sample_text(size);
    const auto attached = attach_file_bytes(app.session(), "f", "", to_bytes(text), std::nullopt);
    ASSERT_TRUE(attached.ok()) << attached.message();
    for (std::size_t earlier : {size + 4097, size / 2}) {
      for (const std::string command : {"export_attachment", "write_export_file"}) {
        SCOPED_TRACE(command + " over " + std::to_string(earlier) + " bytes");
        const fs::path destination = folder / (command + ".out");
        ASSERT_TRUE(write_file_atomic(destination, Bytes(earlier, 'x')).ok());
        const json args = command == "export_attachment"
                              ? json{{"fileId", attached->id}, {"destPath", destination.string()}}
                              : json{{"path", destination.string()}, {"contents", text}};
        const ipc::Reply reply = app.call(command, args.dump());
        ASSERT_FALSE(reply.is_error()) << reply.text();
        const auto written = read_file(destination);
        ASSERT_TRUE(written.ok());
        EXPECT_TRUE(as_text(*written) == text) << "the destination does not hold the new content";
      }
    }
  }
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"export_attachment.out", "write_export_file.out"}));
}

}  // namespace
}  // namespace grix::commands
