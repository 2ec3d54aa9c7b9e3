// The one record of shared state through which every command and every background task reaches the
// vault session: which vault folder is open, whether its keys are held, when the user was last
// active, and the switches that the settings set.
//
// Rules every user follows (each member is guarded on its own):
// - No code holds two guards at once: each accessor takes one, copies or changes the value and
//   releases it before returning. An operation that needs two members calls two accessors.
// - No guard is held while the disk is touched or an event is emitted: callers work on copies
//   (`require_unlocked`, `current_vault_path`).
// - Key material leaves only as private copies that wipe themselves; the held KeySet is wiped
//   whenever it is replaced or cleared.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/env.h"
#include "crypto/kdf.h"
#include "util/result.h"
#include "vault/session.h"

namespace grix::app {

namespace fs = std::filesystem;

class AppState {
 public:
  // Start values: no vault path, no keys, last activity = now, auto-lock 0 (off), quick capture on,
  // tray on, capture protection off.
  explicit AppState(Env env);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const Env& env() const { return env_; }
  const Clock& clock() const { return *env_.clock; }

  // --- vault_path: the vault folder, absent until a vault is created, unlocked or recovered.
  std::optional<fs::path> vault_path() const;
  void set_vault_path(fs::path path);
  void clear_vault_path();

  // --- session_keys: present exactly while the vault is unlocked.
  bool is_unlocked() const;
  // A private copy of the held keys (wiped when the copy is destroyed), or nothing while locked.
  std::optional<crypto::KeySet> copy_session_keys() const;
  // Wipes the held keys, if any, and holds `keys` instead (the caller's copy wipes itself).
  void set_session_keys(const crypto::KeySet& keys);
  // Wipes and clears the held keys. True when keys were held.
  bool clear_session_keys();

  // --- last_activity: monotonic instant of the last user activity.
  Clock::MonoTime last_activity() const;
  // Sets the last activity to the clock's current monotonic instant.
  void record_activity();

  // --- the switches the settings set.
  std::uint32_t auto_lock_minutes() const { return auto_lock_minutes_.load(); }
  void set_auto_lock_minutes(std::uint32_t minutes) { auto_lock_minutes_.store(minutes); }
  bool quick_capture_enabled() const { return quick_capture_enabled_.load(); }
  void set_quick_capture_enabled(bool on) { quick_capture_enabled_.store(on); }
  bool tray_enabled() const { return tray_enabled_.load(); }
  void set_tray_enabled(bool on) { tray_enabled_.store(on); }
  bool capture_protection() const { return capture_protection_.load(); }
  void set_capture_protection(bool on) { capture_protection_.store(on); }

 private:
  const Env env_;

  mutable std::mutex vault_path_mutex_;
  std::optional<fs::path> vault_path_;

  mutable std::mutex session_keys_mutex_;
  std::optional<crypto::KeySet> session_keys_;

  mutable std::mutex last_activity_mutex_;
  Clock::MonoTime last_activity_;

  std::atomic<std::uint32_t> auto_lock_minutes_{0};
  std::atomic<bool> quick_capture_enabled_{true};
  std::atomic<bool> tray_enabled_{true};
  std::atomic<bool> capture_protection_{false};
};

// What a command needs to work on an unlocked vault: private copies, released from every guard.
// The key copy wipes itself when destroyed, on every exit path of the caller.
using UnlockedSession = vault::Session;

inline constexpr const char* kVaultLocked = "vault is locked";
inline constexpr const char* kVaultPathNotSet = "vault path not set";
inline constexpr const char* kVaultNotInitialized = "Vault not initialized";

// Copies of the keys and the vault path. Keys are tested first: with neither present the error is
// "vault is locked"; keys without a path give "vault path not set" (the key copy is wiped).
// Never touches the disk.
Result<UnlockedSession> require_unlocked(const AppState& state);

// A copy of the vault path, or "Vault not initialized". Does not need an unlocked vault.
Result<fs::path> current_vault_path(const AppState& state);

// The vault folder remembered in the state, else the default one of its Env (which fails with
// "could not determine home directory" when the home folder is unknown).
Result<fs::path> remembered_or_default_vault_dir(const AppState& state);

// Whole seconds since the Unix epoch by the state's wall clock (see grix::unix_now).
inline std::int64_t unix_now(const AppState& state) { return grix::unix_now(state.clock()); }

}  // namespace grix::app
