// The search index through the bridge, on a vault of 3,000 notes with 16 KB bodies of text:
// `build_search_index`, `save_search_index` and `load_search_index` are sent through the dispatcher
// and turned into the host's HTTP response, as the page meets them. Each iteration also sends the
// same command to the test host over loopback (in this process, as a client like curl would: a new
// connection, the request in one piece, the answer read to its end), and reads and decrypts every
// body file on one core, so each command is compared with its host and with that floor on the same
// machine load:
//   over_read_decrypt     the command's time divided by the read-and-decrypt time (goal: at most 2)
//   testhost_ms           the command through the test host, from the first byte of the request
//                         sent to the last byte of the answer received
//   testhost_over_bridge  testhost_ms divided by the command's time (goal: at most 1.2)
//   peak_over_index       the heap the command used at its peak beyond what it was handed, divided
//                         by the size of the index text (goal: at most 2)
//   index_MB              the size of the index text the page saves
// Beside them, the crash-safe replacement of a file of the encrypted index's size alone (written,
// synced, renamed over the previous one, folder synced), against the same floor: the part of the
// save that the disk sets.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "app/app_state.h"
#include "app/command_context.h"
#include "commands/registry.h"
#include "crypto/cipher.h"
#include "crypto/random.h"
#include "db/sqlite.h"
#include "heap_counter.h"
#include "host/testhost/test_host.h"
#include "ipc/http_bridge.h"
#include "no_desktop.h"
#include "tags/tags.h"
#include "util/file_io.h"
#include "vault/creation.h"
#include "vault/database.h"
#include "vault/file_writer.h"
#include "vault/paths.h"
#include "vault/unlock.h"

namespace grix {
namespace {

constexpr int kNotes = 3000;
constexpr std::size_t kBodyBytes = 16 * 1024;

using bench::NoDesktop;

// A note body as the editor writes it, mostly text: long paragraphs of words, some with accents,
// quotes and backslashes (which the index text escapes once more inside the save argument).
std::string make_body(std::mt19937_64& rng) {
  static const char* const kWords[] = {"vault", "note",  "encrypted", "folder", "revision", "search", "index",
                                       "Grüße", "quick", "brown",     "fox",    "über",     "the",    "and",
                                       "of",    "a",     "\"quoted\"", "C:\\path", "naïve", "😀"};
  std::string doc = R"({"type":"doc","content":[)";
  bool first = true;
  while (doc.size() < kBodyBytes) {
    if (!first) doc += ',';
    first = false;
    doc += R"({"type":"paragraph","content":[{"type":"text","text":")";
    const int words = 40 + static_cast<int>(rng() % 80);
    for (int w = 0; w < words; ++w) {
      if (w > 0) doc += ' ';
      std::string_view word = kWords[rng() % std::size(kWords)];
      for (char c : word) {  // the body is JSON: its own quotes and backslashes are escaped
        if (c == '"' || c == '\\') doc += '\\';
        doc += c;
      }
    }
    doc += "\"}]}";
  }
  doc += "]}";
  return doc;
}

app::Env bench_env() {
  app::Env env;
  env.clock = std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), &system_clock());
  env.kdf_params = crypto::KdfParams{1, 8 * 1024};  // the key derivation is not what is measured
  env.report = [](std::string_view) {};
  return env;
}

constexpr std::string_view kPassword = "bench";

// A file descriptor closed when it goes.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// One POST to 127.0.0.1:`port` over a new connection, as curl sends it: the request in one piece,
// then the answer read to its end into `buffer` (whose memory is reused from call to call, as a
// client's would be). The status (-1 when the exchange failed) and the answer's body.
struct LoopbackAnswer {
  int status = -1;
  std::string_view body;
};

LoopbackAnswer loopback_post(int port, std::string_view path, std::string_view body, std::string& buffer) {
  Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  const std::string head = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < head.size() + body.size()) {
    iovec parts[2];
    std::size_t count = 0;
    if (sent < head.size()) {
      parts[count++] = {const_cast<char*>(head.data() + sent), head.size() - sent};
      parts[count++] = {const_cast<char*>(body.data()), body.size()};
    } else {
      parts[count++] = {const_cast<char*>(body.data() + (sent - head.size())), body.size() - (sent - head.size())};
    }
    const ssize_t n = ::writev(socket.fd(), parts, static_cast<int>(count));
    if (n <= 0) return {};
    sent += static_cast<std::size_t>(n);
  }
  std::size_t received = 0;
  std::size_t header_end = std::string::npos;
  std::size_t total = std::string::npos;  // header and body, once the header is read
  while (received < total) {
    if (buffer.size() - received < (std::size_t{1} << 20)) buffer.resize(std::max(2 * buffer.size(), received + (std::size_t{1} << 20)));
    const ssize_t n = ::recv(socket.fd(), buffer.data() + received, buffer.size() - received, 0);
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
    if (header_end == std::string::npos) {
      header_end = std::string_view(buffer.data(), received).find("\r\n\r\n");
      if (header_end == std::string::npos) continue;
      const std::string_view header(buffer.data(), header_end);
      const std::size_t length_at = header.find("Content-Length: ");
      std::size_t length = 0;
      if (length_at == std::string_view::npos) return {};
      std::from_chars(header.data() + length_at + 16, header.data() + header.size(), length);
      total = header_end + 4 + length;
    }
  }
  if (total == std::string::npos || received != total) return {};
  LoopbackAnswer answer;
  std::from_chars(buffer.data() + 9, buffer.data() + 12, answer.status);  // "HTTP/1.1 200"
  answer.body = std::string_view(buffer.data() + header_end + 4, total - header_end - 4);
  return answer;
}

// The test host's server over the bench's vault (the same folder, its own backend), serving on a
// thread of its own until the bench ends.
class LoopbackHost {
 public:
  explicit LoopbackHost(const std::filesystem::path& home) : host_(home, {.cheap_key_derivation = true}) {
    port_ = host_.bind(0);
    if (port_ < 0) std::abort();
    server_ = std::thread([this] { host_.serve(); });
    std::string buffer;
    const std::string unlock = R"({"password":")" + std::string(kPassword) + R"("})";
    if (post("unlock_vault", unlock, buffer).status != ipc::kStatusOk) std::abort();
  }
  ~LoopbackHost() {
    host_.stop();
    server_.join();
  }
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  LoopbackAnswer post(std::string_view command, std::string_view body, std::string& buffer) {
    // The server may not be listening yet right after the start: the first call waits for it.
    for (int attempt = 0;; ++attempt) {
      LoopbackAnswer answer = loopback_post(port_, "/__ipc/cmd/" + std::string(command), body, buffer);
      if (answer.status >= 0 || attempt == 100) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  host::TestHost host_;
  int port_ = -1;
  std::thread server_;
};

// The application with an unlocked vault of kNotes notes and every command bound, where the test
// host finds it too ($HOME/Documents/Grix).
class BridgeVault {
 public:
  BridgeVault() : state_(bench_env()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "grix-bridge-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    const auto dir = root_ / "Documents" / "Grix";
    std::filesystem::create_directories(dir.parent_path());
    if (!vault::initialize_vault(std::string(kPassword), dir, state_.env().vault_env()).ok()) std::abort();
    auto keys = vault::unlock_with_password(std::string(kPassword), dir, state_.env().vault_env());
    if (!keys.ok()) std::abort();
    state_.set_vault_path(dir);
    state_.set_session_keys(*keys);
    session_ = vault::Session{*keys, dir};
    commands::register_all_commands(dispatcher_);
    fill();
    host_ = std::make_unique<LoopbackHost>(root_);
  }
  BridgeVault(const BridgeVault&) = delete;
  BridgeVault& operator=(const BridgeVault&) = delete;
  ~BridgeVault() {
    host_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The same command through the test host; the answer's body lies in `buffer`.
  LoopbackAnswer call_through_host(std::string_view name, std::string_view body, std::string& buffer) {
    return host_->post(name, body, buffer);
  }

  // One command through the dispatcher and into the HTTP response the host sends.
  ipc::HttpResponse call(std::string name, ipc::Payload payload) {
    app::CommandContext ctx{state_, desktop_};
    return ipc::response_for(dispatcher_.dispatch({std::move(name), std::move(payload)}, ctx));
  }

  // A file of `content` put in place of the previous one as the save does it, beside the vault.
  void replace_scratch_file(ByteView content) const {
    if (!vault::FileWriter().replace(root_ / "replaced.bin", content).ok()) std::abort();
  }

  // The floor: every body file read and decrypted on one core.
  void read_and_decrypt_bodies() const {
    Bytes buffer;
    for (const std::string& blob_id : blob_ids_) {
      auto sealed = read_file(vault::blob_path(session_.dir, blob_id));
      auto plain = crypto::decrypt_data(session_.keys.vault_key(), *sealed);
      benchmark::DoNotOptimize(plain);
    }
  }

 private:
  void fill() {
    std::mt19937_64 rng(42);
    const auto& dir = session_.dir;
    const crypto::KeyView key = session_.keys.vault_key();
    auto conn = vault::open_database(vault::database_path(dir));
    if (!conn.ok() || !conn->execute_batch("BEGIN").ok()) std::abort();
    const std::int64_t now = vault::unix_now();
    for (int i = 0; i < kNotes; ++i) {
      const std::string id = crypto::new_uuid_v4();
      const std::string blob_id = crypto::new_uuid_v4();
      const Bytes sealed_body = *crypto::encrypt_data(key, as_bytes(make_body(rng)));
      if (!write_new_file(vault::blob_path(dir, blob_id), sealed_body, write_all_to_fd).ok()) std::abort();
      std::vector<std::string> tags;
      for (std::uint64_t t = rng() % 4; t > 0; --t) tags.push_back("tag" + std::to_string(rng() % 50));
      Bytes tags_value;
      if (!tags.empty()) tags_value = *crypto::encrypt_data(key, as_bytes(*tags::encode_tag_list(tags)));
      const Bytes title = *crypto::encrypt_data(key, as_bytes("Note number " + std::to_string(i)));
      if (!conn->execute("INSERT INTO notes (id, folder_id, title_encrypted, body_blob_id, tag_hashes, created_at, "
                         "updated_at, revision_count, tags_encrypted, is_pinned) VALUES (?1, NULL, ?2, ?3, ?4, ?5, "
                         "?5, 0, ?6, 0)",
                         id, title, blob_id, tags::tag_hashes_for(session_.keys.index_key(), tags), now + i,
                         tags_value)
               .ok()) {
        std::abort();
      }
      blob_ids_.push_back(blob_id);
    }
    if (!conn->execute_batch("COMMIT").ok()) std::abort();
  }

  std::filesystem::path root_;
  app::AppState state_;
  NoDesktop desktop_;
  app::CommandDispatcher dispatcher_;
  vault::Session session_;
  std::vector<std::string> blob_ids_;
  std::unique_ptr<LoopbackHost> host_;
};

BridgeVault& bridge_vault() {
  static BridgeVault vault;
  return vault;
}

std::string_view body_text(const ipc::HttpResponse& response) { return as_text(response.body_view()); }

// The index text the page saves: the entries of the rebuild as one JSON array.
const std::string& index_text() {
  static const std::string text = [] {
    ipc::HttpResponse built = bridge_vault().call("build_search_index", ipc::Payload::json("{}"));
    if (built.status != ipc::kStatusOk) std::abort();
    return std::string(body_text(built));
  }();
  return text;
}

// The save argument: {"data": <the index text as a JSON string>}.
std::string save_payload(std::string_view index) {
  std::string payload = R"({"data":")";
  payload.reserve(index.size() + index.size() / 8 + 16);
  for (char c : index) {
    if (c == '"' || c == '\\') payload += '\\';
    payload += c;
  }
  payload += "\"}";
  return payload;
}

// Runs `make_payload` (untimed), then the command, then the same command through the test host,
// then the floor, each iteration, and reports the counters described at the top.
template <class MakePayload, class Check>
void run_against_floor(benchmark::State& state, const char* command, MakePayload make_payload, Check check) {
  BridgeVault& vault = bridge_vault();
  const double index_bytes = static_cast<double>(index_text().size());
  double command_seconds = 0;
  double host_seconds = 0;
  double floor_seconds = 0;
  double worst_peak = 0;
  // The client's memory for the answer, written once before: what is measured is the host, not the
  // growth of the client's buffer.
  std::string answer_buffer(2 * index_text().size(), '\0');
  for (auto _ : state) {
    ipc::Payload payload = make_payload();
    const std::string request = payload.body();  // what the test host is sent
    const std::size_t baseline = bench::restart_heap_peak();
    const auto start = std::chrono::steady_clock::now();
    ipc::HttpResponse response = vault.call(command, std::move(payload));
    const auto middle = std::chrono::steady_clock::now();
    worst_peak = std::max(worst_peak, static_cast<double>(bench::heap_peak() - baseline));
    const LoopbackAnswer through_host = vault.call_through_host(command, request, answer_buffer);
    const auto hosted = std::chrono::steady_clock::now();
    vault.read_and_decrypt_bodies();
    const auto end = std::chrono::steady_clock::now();
    if (response.status != ipc::kStatusOk || !check(body_text(response))) {
      state.SkipWithError((std::string(command) + " answered wrongly").c_str());
      break;
    }
    if (through_host.status != ipc::kStatusOk || !check(through_host.body)) {
      state.SkipWithError((std::string(command) + " answered wrongly through the test host").c_str());
      break;
    }
    command_seconds += std::chrono::duration<double>(middle - start).count();
    host_seconds += std::chrono::duration<double>(hosted - middle).count();
    floor_seconds += std::chrono::duration<double>(end - hosted).count();
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["over_read_decrypt"] = command_seconds / floor_seconds;
  state.counters["read_decrypt_ms"] = floor_seconds * 1e3 / iterations;
  state.counters["testhost_ms"] = host_seconds * 1e3 / iterations;
  state.counters["testhost_over_bridge"] = host_seconds / command_seconds;
  state.counters["peak_over_index"] = worst_peak / index_bytes;
  state.counters["index_MB"] = index_bytes / 1e6;
}

void BM_BridgeBuildSearchIndex(benchmark::State& state) {
  run_against_floor(
      state, "build_search_index", [] { return ipc::Payload::json("{}"); },
      [](std::string_view body) { return body == index_text(); });
}
BENCHMARK(BM_BridgeBuildSearchIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BridgeSaveSearchIndex(benchmark::State& state) {
  const std::string payload = save_payload(index_text());
  run_against_floor(
      state, "save_search_index", [&] { return ipc::Payload::json(payload); },
      [](std::string_view body) { return body == "null"; });
}
BENCHMARK(BM_BridgeSaveSearchIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BridgeSaveReplaceAlone(benchmark::State& state) {
  BridgeVault& vault = bridge_vault();
  const Bytes content(index_text().size() + crypto::kBlobOverhead, 0x5A);
  vault.replace_scratch_file(content);  // a previous file to replace, as the save has
  double replace_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vault.replace_scratch_file(content);
    const auto middle = std::chrono::steady_clock::now();
    vault.read_and_decrypt_bodies();
    const auto end = std::chrono::steady_clock::now();
    replace_seconds += std::chrono::duration<double>(middle - start).count();
    floor_seconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
  }
  state.counters["over_read_decrypt"] = replace_seconds / floor_seconds;
  state.counters["read_decrypt_ms"] = floor_seconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BridgeSaveReplaceAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BridgeLoadSearchIndex(benchmark::State& state) {
  // What the page reads back is the JSON string of what it saved.
  const std::string expected = [] {
    std::string payload = save_payload(index_text());
    return payload.substr(std::string_view(R"({"data":)").size(), payload.size() - 9);
  }();
  if (bridge_vault().call("save_search_index", ipc::Payload::json(save_payload(index_text()))).status !=
      ipc::kStatusOk) {
    state.SkipWithError("save failed");
    return;
  }
  run_against_floor(
      state, "load_search_index", [] { return ipc::Payload::json("{}"); },
      [&](std::string_view body) { return body == expected; });
}
BENCHMARK(BM_BridgeLoadSearchIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace grix
