/*
 * Drives the dispatcher from payload to reply with small bodies that answer with the arguments
 * they were given. A call names a command and carries JSON, raw bytes or an envelope; the
 * dispatcher finds the command, reads its arguments by the table's row and only then runs the
 * bound body with the caller's context. Most tests flatten the reply to one string through outcome
 * and compare it with the exact expected text, so the wording of errors is checked too. The last
 * tests go below the dispatcher, to read_arguments and to the envelope's own encoding and parsing.
 */
#include "ipc/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>

#include "ipc/command_table.h"
#include "ipc/envelope.h"

namespace grix::ipc {
namespace {

using nlohmann::ordered_json;

// The echo as JSON text: the test's own form of what a body received.
Reply echo(const ordered_json& value) {
  // Writes compact JSON with non-ASCII characters left as they are. The replace handler puts
  // U+FFFD in place of invalid UTF-8, where the default handler would throw and the case would
  // show an exception instead of the echoed value. ordered_json keeps insertion order, so expected
  // texts list keys in the order a body sets them.
  return Reply::json_text(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

// An optional without a value is echoed as null. A key that was absent and one sent as null
// therefore look the same in the echo, which is how the cases expect them to be read.
ordered_json optional_json(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }
ordered_json optional_json(const std::optional<std::vector<std::string>>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// The bridge passes its caller's context on to the body and reads nothing of it.
struct Context {
  std::vector<std::string> ran;  // the bodies that ran, in order
};
using TestDispatcher = Dispatcher<Context>;

// Bodies that answer with what they received, so each case shows exactly what the dispatcher read.
TestDispatcher echo_dispatcher() {
  // Binds only part of the table on purpose: lock_vault is a known command left without a body,
  // for the cases that need one. Each name passed to take_ must be a key of that command's row,
  // with the accessor that fits its kind.
  TestDispatcher d;
  d.bind("create_note", [](Arguments& a, Context&) {
    ordered_json j;
    j["title"] = a.take_text("title");
    j["body"] = a.take_text("body");
    j["folderId"] = optional_json(a.take_optional_text("folderId"));
    j["tags"] = optional_json(a.take_optional_text_list("tags"));
    return echo(j);
  });
  d.bind("get_note", [](Arguments& a, Context& c) {
    std::string id = a.take_text("id");
    // Recorded after the argument has been taken, so an entry proves that this body ran and which
    // id it saw.
    c.ran.push_back("get_note " + id);
    return Reply::text(id);
  });
  d.bind("update_note", [](Arguments& a, Context&) { return Reply::text(a.take_text("id")); });
  // Both values go into one braced list, which C++ evaluates from left to right, and two plain
  // strings make a JSON array rather than an object.
  d.bind("update_note_title", [](Arguments& a, Context&) {
    return echo(ordered_json{a.take_text("id"), a.take_text("title")});
  });
  d.bind("move_folder_to", [](Arguments& a, Context&) {
    ordered_json j;
    j["id"] = a.take_text("id");
    j["parentId"] = optional_json(a.take_optional_text("parentId"));
    j["index"] = a.integer("index");
    return echo(j);
  });
  d.bind("attach_file_bytes", [](Arguments& a, Context&) {
    ordered_json j;
    j["name"] = a.take_text("name");
    j["mimeType"] = a.take_text("mimeType");
    j["data"] = a.take_bytes("data");
    j["folderId"] = optional_json(a.take_optional_text("folderId"));
    return echo(j);
  });
  d.bind("set_note_pinned", [](Arguments& a, Context&) { return Reply::boolean(a.boolean("pinned")); });
  d.bind("set_note_tags", [](Arguments& a, Context&) {
    a.take_text("id");
    return echo(a.take_text_list("tags"));
  });
  d.bind("get_revision", [](Arguments& a, Context&) { return echo(a.integer("revisionId")); });
  d.bind("save_settings", [](Arguments& a, Context&) { return Reply::json_text(a.take_record_json("settings")); });
  // Touches no argument, so it answers "ran" whatever the payload holds. That lets the cases show
  // that a command without keys runs even when its payload isn't JSON.
  d.bind("list_notes", [](Arguments&, Context&) { return Reply::text("ran"); });
  d.bind("get_attachment", [](Arguments& a, Context&) {
    a.take_text("fileId");
    return Reply::bytes(Bytes{0x00, 0xFF, 'r', 'a', 'w'});
  });
  d.bind("delete_note", [](Arguments&, Context&) { return Reply::error("Query returned no rows \xe2\x9c\x93\n"); });
  // The return type is written out because a lambda that only throws would otherwise be deduced to
  // return void.
  d.bind("write_export_file", [](Arguments&, Context&) -> Reply { throw std::runtime_error("boom"); });
  return d;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the list of bodies that ran starts empty
  // every time.
  Context ctx;
  TestDispatcher dispatcher = echo_dispatcher();

  Reply call(std::string name, Payload payload) { return dispatcher.dispatch({std::move(name), std::move(payload)}, ctx); }
  Reply call_json(std::string name, std::string body) { return call(std::move(name), Payload::json(std::move(body))); }
};

// The leading mark keeps a success apart from an error with the same text: a JSON reply "x" reads
// as = "x", an error reads as ! x. For bytes only the count is shown, so a test that cares about
// the content has to look at data() itself.
std::string outcome(const Reply& reply) {
  switch (reply.type()) {
    case Reply::Type::Json: return "= " + reply.text();
    case Reply::Type::Error: return "! " + reply.text();
    case Reply::Type::Bytes: return "bytes " + std::to_string(reply.data().size());
  }
  return "?";
}

std::string invalid(std::string_view key, std::string_view command, std::string_view detail) {
  return "! invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}
// A missing key is reported inside the general form, so the command and key appear twice:
// missing("id", "get_note") gives "! invalid args `id` for command `get_note`: command get_note
// missing required key id".
std::string missing(std::string_view key, std::string_view command) {
  return invalid(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

// The body is the payload text exactly as sent, which allows broken JSON and repeated keys that a
// JSON object built in code couldn't express.
struct Case {
  std::string command;
  std::string body;
  std::string expected;
};

// Keys match by exact name after JSON escapes are resolved, unknown keys are ignored, and the last
// of two equal keys wins. An optional argument may be absent or null, but a value of the wrong
// type is still an error. A record is the exception among required kinds: null or 5 is passed on
// as its text. With {"body":7} only the missing title is reported, because it stands first in the
// row, although body is wrong as well.
TEST_F(DispatcherTest, ReadsEachArgumentKindByItsRules) {
  // The integer cases sit on the edges of the signed 64-bit range: 9223372036854775807 is read,
  // one more is an "invalid value". A number written with a fraction or exponent is an "invalid
  // type" even when it is whole, so 2.0 and 1e2 (shown as 100.0) are refused. Byte elements follow
  // the same split: 256 and -1 are bad values, 1.0 is a bad type.
  const std::vector<Case> cases = {
      // text: missing, null, wrong type, empty string, key case and form
      {"get_note", R"({"id":"n1"})", R"(= "n1")"},
      {"get_note", R"({"id":""})", R"(= "")"},
      {"get_note", R"({})", missing("id", "get_note")},
      {"get_note", R"({"id":null})", invalid("id", "get_note", "invalid type: null, expected a string")},
      {"get_note", R"({"id":5})", invalid("id", "get_note", "invalid type: integer `5`, expected a string")},
      {"get_note", R"({"Id":"n1"})", missing("id", "get_note")},
      {"update_note_title", R"({"id":"n","Title":"t"})", missing("title", "update_note_title")},
      {"get_note", R"({"\u0069d":"escaped key"})", R"(= "escaped key")"},
      {"get_note", R"({"id":"first","id":"last"})", R"(= "last")"},
      // optional text and optional text list: absent, null, present, wrong type
      {"create_note", R"({"title":"t","body":"b"})", R"(= {"title":"t","body":"b","folderId":null,"tags":null})"},
      {"create_note", R"({"title":"t","body":"b","folderId":null,"tags":null})",
       R"(= {"title":"t","body":"b","folderId":null,"tags":null})"},
      {"create_note", R"({"title":"t","body":"b","folder_id":"f","tags":[]})",
       R"(= {"title":"t","body":"b","folderId":null,"tags":[]})"},
      {"create_note", R"({"title":"t","body":"b","folderId":"f","tags":["a","a"]})",
       R"(= {"title":"t","body":"b","folderId":"f","tags":["a","a"]})"},
      {"create_note", R"({"title":"t","body":"b","folderId":5})",
       invalid("folderId", "create_note", "invalid type: integer `5`, expected a string")},
      {"create_note", R"({"title":"t","body":"b","tags":["a",1]})",
       invalid("tags", "create_note", "invalid type: integer `1`, expected a string")},
      {"create_note", R"({"title":"t","body":"b","tags":"a"})",
       invalid("tags", "create_note", R"(invalid type: string "a", expected a sequence)")},
      // only the first bad argument in row order is reported
      {"create_note", R"({"body":7})", missing("title", "create_note")},
      {"update_note", R"({"title":5})", missing("id", "update_note")},
      // text list: required
      {"set_note_tags", R"({"id":"n"})", missing("tags", "set_note_tags")},
      {"set_note_tags", R"({"id":"n","tags":null})", invalid("tags", "set_note_tags", "invalid type: null, expected a sequence")},
      {"set_note_tags", R"({"id":"n","tags":[]})", "= []"},
      // integer: whole numbers only, signed 64-bit
      {"move_folder_to", R"({"id":"f","index":3})", R"(= {"id":"f","parentId":null,"index":3})"},
      {"move_folder_to", R"({"id":"f","index":-1})", R"(= {"id":"f","parentId":null,"index":-1})"},
      {"move_folder_to", R"({"id":"f","index":3.5})", invalid("index", "move_folder_to", "invalid type: floating point `3.5`, expected i64")},
      {"move_folder_to", R"({"id":"f","index":2.0})", invalid("index", "move_folder_to", "invalid type: floating point `2.0`, expected i64")},
      {"move_folder_to", R"({"id":"f","index":1e2})", invalid("index", "move_folder_to", "invalid type: floating point `100.0`, expected i64")},
      {"move_folder_to", R"({"id":"f","index":9223372036854775807})",
       R"(= {"id":"f","parentId":null,"index":9223372036854775807})"},
      {"move_folder_to", R"({"id":"f","index":-9223372036854775808})",
       R"(= {"id":"f","parentId":null,"index":-9223372036854775808})"},
      {"move_folder_to", R"({"id":"f","index":9223372036854775808})",
       invalid("index", "move_folder_to", "invalid value: integer `9223372036854775808`, expected i64")},
      {"move_folder_to", R"({"id":"f","index":"3"})", invalid("index", "move_folder_to", R"(invalid type: string "3", expected i64)")},
      {"get_revision", R"({"revisionId":"5"})", invalid("revisionId", "get_revision", R"(invalid type: string "5", expected i64)")},
      // byte array: integers 0..255 in order
      {"attach_file_bytes", R"({"name":"a","mimeType":"m","data":[0, 255 ,7]})",
       R"(= {"name":"a","mimeType":"m","data":[0,255,7],"folderId":null})"},
      {"attach_file_bytes", R"({"name":"a","mimeType":"m","data":[]})", R"(= {"name":"a","mimeType":"m","data":[],"folderId":null})"},
      {"attach_file_bytes", R"({"name":"a","mimeType":"m","data":[1,256]})",
       invalid("data", "attach_file_bytes", "invalid value: integer `256`, expected u8")},
      {"attach_file_bytes", R"({"name":"a","mimeType":"m","data":[-1]})",
       invalid("data", "attach_file_bytes", "invalid value: integer `-1`, expected u8")},
      {"attach_file_bytes", R"({"name":"a","mimeType":"m","data":[1.0]})",
       invalid("data", "attach_file_bytes", "invalid type: floating point `1.0`, expected u8")},
      {"attach_file_bytes", R"({"name":"a","mimeType":"m","data":["1"]})",
       invalid("data", "attach_file_bytes", R"(invalid type: string "1", expected u8)")},
      {"attach_file_bytes", R"({"name":"a","mimeType":"m","data":"AAEC"})",
       invalid("data", "attach_file_bytes", R"(invalid type: string "AAEC", expected a sequence)")},
      {"attach_file_bytes", R"({"name":"a","mimeType":"m","data":null})",
       invalid("data", "attach_file_bytes", "invalid type: null, expected a sequence")},
      // boolean
      {"set_note_pinned", R"({"id":"n","pinned":true})", "= true"},
      {"set_note_pinned", R"({"id":"n","pinned":"true"})", invalid("pinned", "set_note_pinned", R"(invalid type: string "true", expected a boolean)")},
      {"set_note_pinned", R"({"id":"n","pinned":1})", invalid("pinned", "set_note_pinned", "invalid type: integer `1`, expected a boolean")},
      // record: its JSON text, exactly as sent, for the binding's own reader (which refuses what does
      // not fit: commands/settings_commands_test.cpp)
      {"save_settings", R"({"settings":{"auto_lock_minutes":5, "x":[1,{}]}})", R"(= {"auto_lock_minutes":5, "x":[1,{}]})"},
      {"save_settings", R"({})", missing("settings", "save_settings")},
      {"save_settings", R"({"settings":null})", "= null"},
      {"save_settings", R"({"settings":5})", "= 5"},
      {"save_settings", R"({"settings":{"tray_enabled":true,"tray_enabled":false}})", R"(= {"tray_enabled":true,"tray_enabled":false})"},
      // payloads that are JSON but not objects have no keys
      {"get_note", R"(["n1"])", missing("id", "get_note")},
      {"get_note", R"("n1")", missing("id", "get_note")},
      {"get_note", "5", missing("id", "get_note")},
      {"get_note", "null", missing("id", "get_note")},
      {"get_note", "", missing("id", "get_note")},
      {"list_notes", R"([1,2])", R"(= "ran")"},
      {"list_notes", "not json at all", R"(= "ran")"},
      {"get_note", R"({"id":"n1")", "! invalid IPC payload: EOF while parsing an object at line 1 column 11"},
      // names: exact bytes only; bound and unbound alike answer "not found" when they have no body
      {"Get_note", R"({"id":"n"})", "! Command Get_note not found"},
      {"get_note ", R"({"id":"n"})", "! Command get_note  not found"},
      {"abcdefg", "{}", "! Command abcdefg not found"},
      {"abcdefghijklmnopqrstuvwxyz", "{}", "! Command abcdefghijklmnopqrstuvwxyz not found"},
      {"lock_vault", "{}", "! Command lock_vault not found"},
      // a body's error text goes out byte for byte; an exception becomes an error, not a crash
      {"delete_note", R"({"id":"n"})", "! Query returned no rows \xe2\x9c\x93\n"},
      {"write_export_file", R"({"path":"p","contents":"c"})", "! internal error: boom"},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so one failing case doesn't hide the rest; the command and body
    // in the message tell which case it was.
    EXPECT_EQ(outcome(call_json(c.command, c.body)), c.expected) << c.command << " " << c.body;
  }
}

TEST_F(DispatcherTest, HandsTheCallersContextToABodyWhoseArgumentsRead) {
  // Neither of the first two calls may reach a body: the id has the wrong type in one, and
  // get_notes isn't a command in the other.
  call_json("get_note", R"({"id":5})");
  call_json("get_notes", R"({"id":"n1"})");
  EXPECT_TRUE(ctx.ran.empty());
  call_json("get_note", R"({"id":"n1"})");
  Context other;
  // The same dispatcher is used with a second context, which shows that the context belongs to the
  // call and isn't kept from an earlier one.
  dispatcher.dispatch({"get_note", Payload::json(R"({"id":"n2"})")}, other);
  EXPECT_EQ(ctx.ran, std::vector<std::string>{"get_note n1"});
  EXPECT_EQ(other.ran, std::vector<std::string>{"get_note n2"});
}

TEST_F(DispatcherTest, NotFoundIsTheOnlyAnswerWithoutACommand) {
  EXPECT_FALSE(call_json("nope_nope", "{}").command_found());
  EXPECT_FALSE(call_json("lock_vault", "{}").command_found());  // in the table, no body bound
  // This call fails too, on the missing id, but the command exists and has a body. command_found()
  // thus separates an unknown command from a failed one without reading the error text.
  EXPECT_TRUE(call_json("get_note", "{}").command_found());
  // error_json() gives the message as a JSON string, with its inner quotes escaped and quotes
  // around it.
  EXPECT_EQ(Reply::error("a \"quoted\" text").error_json(), R"("a \"quoted\" text")");
}

TEST_F(DispatcherTest, RawBytesPayloadRejectsEveryKeyedCommandAndRunsTheOthers) {
  EXPECT_EQ(outcome(call("get_note", Payload::bytes("\x01\x02"))),
            invalid("id", "get_note", "command get_note expected a value for key id but the IPC call used a bytes payload"));
  // An empty bytes payload is still a bytes payload and gets that message, not the one for a
  // missing key. The key named is title because it is the first in the row.
  EXPECT_EQ(outcome(call("create_note", Payload::bytes(""))),
            invalid("title", "create_note", "command create_note expected a value for key title but the IPC call used a bytes payload"));
  EXPECT_EQ(outcome(call("list_notes", Payload::bytes("anything"))), R"(= "ran")");
  Reply raw = call_json("get_attachment", R"({"fileId":"f"})");
  ASSERT_EQ(raw.type(), Reply::Type::Bytes);
  EXPECT_EQ(raw.data(), (Bytes{0x00, 0xFF, 'r', 'a', 'w'}));
}

TEST_F(DispatcherTest, EnvelopeCarriesByteArraysAsRawFields) {
  // The quote and the line break would need escaping inside a JSON string; here they must come
  // through as the plain bytes 34 and 10.
  const Bytes content = {0, 1, 2, 255, '"', '\n'};
  Reply reply = call("attach_file_bytes",
                     Payload::envelope(encode_envelope(R"({"name":"a.bin","mimeType":"application/x"})", {{"data", content}})));
  EXPECT_EQ(outcome(reply), R"(= {"name":"a.bin","mimeType":"application/x","data":[0,1,2,255,34,10],"folderId":null})");

  // A field is an ordinary value for every other rule: missing keys, wrong kinds, and no key twice.
  EXPECT_EQ(outcome(call("attach_file_bytes", Payload::envelope(encode_envelope(R"({"name":"a"})", {{"data", content}})))),
            missing("mimeType", "attach_file_bytes"));
  EXPECT_EQ(outcome(call("get_note", Payload::envelope(encode_envelope("{}", {{"id", content}})))),
            invalid("id", "get_note", "invalid type: byte array, expected a string"));
  // A key given in both places is refused outright, unlike a key repeated within the JSON text,
  // where the last one wins.
  EXPECT_EQ(outcome(call("attach_file_bytes",
                         Payload::envelope(encode_envelope(R"({"name":"a","mimeType":"m","data":[1]})", {{"data", content}})))),
            "! invalid IPC envelope: the key `data` is given both as a field and in the JSON part");
  EXPECT_EQ(outcome(call("get_note", Payload::envelope("GRIX"))),
            "! invalid IPC envelope: the body does not start with the envelope header");
}

// Byte arrays are read by a fast path for compact arrays of plain values and a careful one for
// everything else; both must agree with an ordinary JSON reading of the same text.
// A large file in an envelope is not copied to be read: the byte argument keeps its bytes inside the
// request's body, which it takes over with the JSON part wiped, and can be sealed there.
TEST(EnvelopeArgument, KeepsItsBytesInTheBodyWithTheJsonPartWiped) {
  const Bytes content(4096, 0x5A);
  std::string body = encode_envelope(R"({"name":"secret name.png","mimeType":"image/png"})", {{"data", content}});
  // The only field's data stands at the very end of the envelope, so its start is the total size
  // minus 4096.
  const std::size_t offset = body.size() - content.size();
  // The address and size are noted before the body is moved away. The comparisons below rely on
  // the move handing over the heap buffer; content short enough to be stored inside the string
  // object would change address.
  const auto* in_body = reinterpret_cast<const std::uint8_t*>(body.data());
  const std::size_t body_size = body.size();
  Payload payload = Payload::envelope(std::move(body));
  auto args = read_arguments(*find_command("attach_file_bytes"), payload);
  ASSERT_TRUE(args.ok()) << args.message();
  EXPECT_EQ(args->take_text("name"), "secret name.png");
  // Reading the arguments has emptied the payload: the buffer now belongs to the arguments, so a
  // payload can't be read a second time.
  EXPECT_TRUE(payload.body().empty());

  FramedBytes data = args->take_framed_bytes("data");
  // The same address as in the original body proves that the bytes weren't copied.
  EXPECT_EQ(data.view().data(), in_body + offset);
  EXPECT_TRUE(std::equal(data.view().begin(), data.view().end(), content.begin(), content.end()));
  // Asks for the data with everything in front of it and nothing behind, which is the whole
  // original body. The search below then looks through the part before the data for leftovers of
  // the JSON text.
  const std::span<std::uint8_t> whole = data.frame(offset, 0);
  EXPECT_EQ(whole.data(), in_body);
  EXPECT_EQ(as_text(whole.first(offset)).find("secret name"), std::string_view::npos);
  // The data ends where the body ends, so 16 more bytes behind it don't fit in place. For the
  // frame to stay within the body, the content has to move towards the front, into the space the
  // wiped part leaves.
  const std::span<std::uint8_t> sealable = data.frame(12, 16);
  EXPECT_GE(sealable.data(), in_body);
  EXPECT_LE(sealable.data() + sealable.size(), in_body + body_size);
}

TEST_F(DispatcherTest, ByteArraysOfEveryShapeReadLikeAnyJsonReader) {
  // The fixed seed gives the same arrays on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Odd means unusual, not always wrong: -0 is read as the integer 0 by the reference parser and
  // has to be accepted. The others are out of range, fractional or exponent numbers, or not
  // numbers at all.
  const std::vector<std::string> odd_elements = {"256", "-1", "1.0", "1e2", "\"7\"", "null", "[1]", "-0", "1000", "0.5"};
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = rng() % 40;
    const bool spaced = rng() % 4 == 0;
    const bool with_odd = n > 0 && rng() % 3 == 0;
    // Without an odd element the position is n, which the loop never reaches. The n > 0 test above
    // also keeps rng() % n from dividing by zero.
    const std::size_t odd_at = with_odd ? rng() % n : n;
    std::string array = "[";
    for (std::size_t i = 0; i < n; ++i) {
      if (i) array += spaced ? " , " : ",";
      array += i == odd_at ? odd_elements[rng() % odd_elements.size()] : std::to_string(rng() % 256);
    }
    array += spaced ? " ]" : "]";
    const std::string body = R"({"name":"a","mimeType":"m","data":)" + array + "}";
    const Reply reply = call_json("attach_file_bytes", body);

    // What an ordinary reading gives: all elements integers 0..255, else the first one that is not.
    const nlohmann::json parsed = nlohmann::json::parse(array);
    std::string expected;
    std::vector<int> values;
    for (const auto& e : parsed) {
      // The type is tested before get, so the conversion to a 64-bit integer runs on integers
      // only. For [5,256,null] this collects 5 and stops at 256.
      if (e.is_number_integer() && !e.is_number_float() && e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() <= 255) {
        values.push_back(e.get<int>());
        continue;
      }
      const std::string text = e.dump();
      // Floats are asked for first because is_number() is true for them as well. Only the start of
      // the message is worked out; for strings, null and nested arrays that is just "invalid type:
      // ".
      expected = e.is_number_float() ? "invalid type: floating point" : e.is_number() ? "invalid value: integer" : "invalid type: ";
      break;
    }
    if (expected.empty()) {
      // An ASSERT, since the error text of a failed call isn't JSON and parsing it below would
      // throw.
      ASSERT_EQ(reply.type(), Reply::Type::Json) << array << " -> " << reply.text();
      EXPECT_EQ(nlohmann::json::parse(reply.text())["data"].get<std::vector<int>>(), values) << array;
    } else {
      ASSERT_TRUE(reply.is_error()) << array;
      const std::string prefix = "invalid args `data` for command `attach_file_bytes`: " + expected;
      // Compares only as much of the reply as the reference predicts, leaving out how the
      // offending element is printed.
      EXPECT_EQ(reply.text().substr(0, prefix.size()), prefix) << array;
    }
  }
}

TEST(Envelope, RejectsEveryBrokenLayout) {
  // The broken bodies are cut or altered from this one, so it is checked to parse first; otherwise
  // their errors would prove nothing.
  const std::string good = encode_envelope("{}", {{"data", as_bytes("xyz")}});
  ASSERT_TRUE(parse_envelope(good).ok());
  auto error_of = [](const std::string& body) {
    auto parsed = parse_envelope(body);
    return parsed.ok() ? std::string("accepted") : parsed.message();
  };
  // Drops the "z", while the field still announces three bytes.
  EXPECT_EQ(error_of(good.substr(0, good.size() - 1)), "invalid IPC envelope: the data of field `data` is longer than the body");
  EXPECT_EQ(error_of(good.substr(0, 15)), "invalid IPC envelope: a field header is cut off");
  // encode_envelope writes the keys as given, even repeated, empty or invalid ones, so it can
  // produce the layouts that parse_envelope has to refuse.
  EXPECT_EQ(error_of(encode_envelope("{}", {{"k", as_bytes("1")}, {"k", as_bytes("2")}})),
            "invalid IPC envelope: the key `k` is given twice");
  EXPECT_EQ(error_of(encode_envelope("{}", {{"", as_bytes("1")}})), "invalid IPC envelope: a field key must be 1 to 1024 bytes long");
  EXPECT_EQ(error_of(encode_envelope("{}", {{"\xff", as_bytes("1")}})), "invalid IPC envelope: a field key is not plain UTF-8 text");
  std::string long_json = good;
  // This byte is part of the stored length of the JSON part. With 0x7f in it the length is at
  // least 127, more than this small envelope holds.
  long_json[8] = '\x7f';
  EXPECT_EQ(error_of(long_json), "invalid IPC envelope: the JSON part is longer than the body");

  // The views point into the body, which must outlive them.
  const std::string body = encode_envelope(R"({"a":1})", {{"x", as_bytes("")}, {"y", as_bytes("12")}});
  auto parsed = parse_envelope(body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->json, R"({"a":1})");
  // Fields keep the order in which they were encoded, and one without data is still listed, with
  // an empty view. The count is asserted before the elements are indexed.
  ASSERT_EQ(parsed->fields.size(), 2u);
  EXPECT_EQ(parsed->fields[0].key, "x");
  EXPECT_EQ(parsed->fields[0].data, "");
  EXPECT_EQ(parsed->fields[1].data, "12");
}

}  // namespace
}  // namespace grix::ipc
