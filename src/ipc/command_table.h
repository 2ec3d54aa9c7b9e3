// The backend's whole command surface: the 68 commands the page can call, each with the payload
// keys it reads (in reading order) and their argument kinds, what its body receives besides the
// payload, its result form and whether it can fail. The dispatcher reads arguments by this table;
// bodies are bound to names separately (Dispatcher::bind), so the table is complete even while some
// bodies are not built yet.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace grix::ipc {

// How one payload argument is read from the JSON object (see arguments.h for the exact rules).
enum class ArgKind { Text, OptionalText, TextList, OptionalTextList, ByteArray, Integer, Boolean, Record };

// How a body's value is sent back.
enum class ResultForm { Nothing, Boolean, Text, OptionalText, TextList, Record, RecordList, RawBytes };

// Besides its payload arguments, the body receives the shared state, and some also the application
// handle (the desktop host).
enum class Receives { Nothing, State, StateAndApp };

struct ArgSpec {
  std::string_view key;  // lower camel case, matched exactly
  ArgKind kind;
  // For a Record: the name of the record the command's binding reads from the value (the bridge
  // knows only the name), else empty.
  std::string_view record = {};
};

struct CommandSpec {
  std::string_view name;          // lower snake case, 8 to 25 bytes
  std::span<const ArgSpec> args;  // in reading order
  Receives receives;
  ResultForm result;
  std::string_view record;        // the record's name for Record and RecordList, else empty
  bool can_fail;
};

// All 68 rows. The order carries no meaning.
std::span<const CommandSpec> command_table();

// The row named exactly `name` (byte for byte, case-sensitive), or nullptr.
const CommandSpec* find_command(std::string_view name);

// "text", "optional text", "text list", "optional text list", "byte array", "integer", "boolean",
// "record".
std::string_view arg_kind_name(ArgKind kind);

// "nothing", "boolean", "text", "optional text", "text list", "record", "list of records", "raw bytes".
std::string_view result_form_name(ResultForm form);

// The whole table as one JSON array, a row as an object in table order: the contract the page holds
// its own list of commands against (grix-testhost --command-table prints it).
//   {"name":"save_settings",
//    "args":[{"key":"settings","kind":"record","record":"AppSettings"}],   (kinds: arg_kind_name)
//    "receives":"state and app",                            ("nothing", "state", "state and app")
//    "result":"nothing","record":null,                      (result_form_name; the record's name or null)
//    "can_fail":true}
// An argument's "record" is its record's name, or null.
std::string command_table_json();

}  // namespace grix::ipc
