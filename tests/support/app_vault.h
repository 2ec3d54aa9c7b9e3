#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_context.h"
#include "commands/registry.h"
#include "ipc/envelope.h"
#include "support/app_fixtures.h"
#include "support/temp_dir.h"
#include "support/vault_helpers.h"
#include "util/file_io.h"
#include "vault/creation.h"
#include "vault/unlock.h"

namespace grix::testing {

// The application around a real vault, as the page meets it: a temporary home folder, the shared state,
// a desktop double, and the dispatcher with every command group bound. The vault is created at
// home/Documents/Grix with the password "correct horse" (cheap key derivation) and unlocked.
class AppVault {
 public:
  static constexpr const char* kPassword = "correct horse";

  AppVault() : env_(temp_.path()), state_(env_.env()) {
    commands::register_all_commands(dispatcher_);
    if (auto made = vault::initialize_vault(kPassword, dir(), state_.env().vault_env()); !made.ok()) {
      throw std::runtime_error(made.message());
    }
    state_.set_vault_path(dir());
    unlock();
  }

  std::filesystem::path dir() const { return temp_.path() / "Documents" / "Grix"; }
  const std::filesystem::path& temp_root() const { return temp_.path(); }
  app::AppState& state() { return state_; }
  FakeDesktop& desktop() { return desktop_; }
  TestEnv& env() { return env_; }

  void unlock() {
    auto keys = vault::unlock_with_password(kPassword, dir(), state_.env().vault_env());
    if (!keys.ok()) throw std::runtime_error(keys.message());
    state_.set_session_keys(*keys);
  }

  // Copies of the held keys and path, as a command body receives them.
  vault::Session session() const {
    auto session = app::require_unlocked(state_);
    if (!session.ok()) throw std::runtime_error(session.message());
    return std::move(session).value();
  }

  ipc::Reply call(std::string name, std::string json = "{}") {
    app::CommandContext ctx{state_, desktop_};
    return dispatcher_.dispatch({std::move(name), ipc::Payload::json(std::move(json))}, ctx);
  }

  ipc::Reply call_envelope(std::string name, std::string_view json,
                           const std::vector<std::pair<std::string, ByteView>>& fields) {
    app::CommandContext ctx{state_, desktop_};
    return dispatcher_.dispatch({std::move(name), ipc::Payload::envelope(ipc::encode_envelope(json, fields))}, ctx);
  }

  // The JSON value of a call that must succeed.
  nlohmann::json value(std::string name, std::string json = "{}") {
    ipc::Reply reply = call(name, std::move(json));
    if (reply.type() != ipc::Reply::Type::Json) throw std::runtime_error(name + " failed: " + reply.text());
    return nlohmann::json::parse(reply.text());
  }

  // The error text of a call that must fail.
  std::string error(std::string name, std::string json = "{}") {
    ipc::Reply reply = call(name, std::move(json));
    if (!reply.is_error()) throw std::runtime_error(name + " did not fail");
    return reply.text();
  }

  void sql(const std::string& statement) const { run_sql(dir(), statement); }
  std::int64_t count(const std::string& statement) const { return query_int(dir(), statement); }

  // Every file below the vault folder (links as their target text) with its bytes: two equal
  // snapshots mean the folder was left byte for byte as it was.
  std::map<std::string, std::string> files() const { return snapshot_tree(dir()); }

  static std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto relative = std::filesystem::relative(it->path(), root).generic_string();
      if (it->is_symlink()) {
        out[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
      } else if (it->is_directory()) {
        out[relative + "/"] = "";
      } else {
        auto bytes = read_file(it->path());
        out[relative] = bytes.ok() ? std::string(as_text(*bytes)) : "<unreadable>";
      }
    }
    return out;
  }

 private:
  TempDir temp_;
  TestEnv env_;
  app::AppState state_;
  FakeDesktop desktop_;
  app::CommandDispatcher dispatcher_;
};

}  // namespace grix::testing
