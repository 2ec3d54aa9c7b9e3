// Helpers for the archive tests: hand-built archives (to craft damaged or unusual ones), raw
// Deflate, fixture paths, and running the external ZIP tools when they are installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/bytes.h"

namespace grix::archive::testing {

// One entry of a hand-built archive. `data` is written as the entry's data unchanged; the CRC
// and size default to those of `content` (or of `data` when `content` is empty and method 0).
struct RawEntry {
  std::string name;
  Bytes data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::optional<Bytes> content;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> uncompressed_size;
  std::optional<std::uint32_t> offset;  // local header offset written in the central directory
};

// A plain archive: local headers with data, the central directory, the end record.
Bytes build_zip(const std::vector<RawEntry>& entries);

// A stored entry holding `text`.
RawEntry stored(std::string name, std::string_view text);

// An entry whose `data` is `content` compressed with `method`.
RawEntry packed(std::string name, Bytes data, std::uint16_t method, Bytes content);

// Raw Deflate (no wrapper) with zlib at `level`, optionally with zlib's fixed Huffman codes.
Bytes raw_deflate(ByteView data, int level, bool fixed_codes = false);

std::uint32_t crc32_of(ByteView data);

std::filesystem::path fixture_dir();

void write_bytes(const std::filesystem::path& path, ByteView data);
Bytes read_bytes(const std::filesystem::path& path);

// The archive testers of Info-ZIP's unzip, 7-Zip and Python's zipfile: each command, with the
// archive's quoted path appended, exits with 0 when every entry of the archive reads back intact.
struct ArchiveTester {
  std::string program;
  std::string command;
};
std::vector<ArchiveTester> archive_testers();

// True when `tool` is on PATH.
bool have_tool(const std::string& tool);
// Runs a shell command with its output discarded; true when it exits with status 0.
bool run_quietly(const std::string& command);
// `path` quoted for the shell.
std::string shell_quote(const std::filesystem::path& path);

}  // namespace grix::archive::testing
