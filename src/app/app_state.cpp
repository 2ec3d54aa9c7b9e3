/*
 * Holds the session state behind one mutex per member and builds the checks that commands start
 * with on top of it. Accessors return copies, so callers can work on the disk without holding a
 * guard. The free functions at the end combine these accessors and turn an absent value into an
 * error or a fallback folder.
 */
#include "app/app_state.h"

namespace grix::app {

// `last_activity_` reads the clock through the member `env_`, because the parameter has been moved
// from by then. This relies on `env_` being declared first.
AppState::AppState(Env env) : env_(std::move(env)), last_activity_(env_.clock->monotonic_now()) {}

std::optional<fs::path> AppState::vault_path() const {
  std::lock_guard lock(vault_path_mutex_);
  return vault_path_;
}

void AppState::set_vault_path(fs::path path) {
  std::lock_guard lock(vault_path_mutex_);
  vault_path_ = std::move(path);
}

void AppState::clear_vault_path() {
  std::lock_guard lock(vault_path_mutex_);
  vault_path_.reset();
}

bool AppState::is_unlocked() const {
  std::lock_guard lock(session_keys_mutex_);
  return session_keys_.has_value();
}

std::optional<crypto::KeySet> AppState::copy_session_keys() const {
  std::lock_guard lock(session_keys_mutex_);
  return session_keys_;
}

// The old keys are wiped before `emplace` replaces them, so two key sets are never held at once.
void AppState::set_session_keys(const crypto::KeySet& keys) {
  std::lock_guard lock(session_keys_mutex_);
  if (session_keys_) session_keys_->wipe();
  session_keys_.emplace(keys);
}

bool AppState::clear_session_keys() {
  std::lock_guard lock(session_keys_mutex_);
  if (!session_keys_) return false;
  session_keys_->wipe();
  session_keys_.reset();  // the KeySet wipes itself again on destruction
  return true;
}

Clock::MonoTime AppState::last_activity() const {
  std::lock_guard lock(last_activity_mutex_);
  return last_activity_;
}

// The clock is read before the lock, which then covers just the assignment.
void AppState::record_activity() {
  const Clock::MonoTime now = env_.clock->monotonic_now();
  std::lock_guard lock(last_activity_mutex_);
  last_activity_ = now;
}

// The two guards are taken one after the other, never together. On success both copies move into
// the session, which the caller then owns.
Result<UnlockedSession> require_unlocked(const AppState& state) {
  std::optional<crypto::KeySet> keys = state.copy_session_keys();
  if (!keys) return make_error(kVaultLocked);
  std::optional<fs::path> path = state.vault_path();
  if (!path) return make_error(kVaultPathNotSet);  // `keys` wipes itself here
  return UnlockedSession{std::move(*keys), std::move(*path)};
}

Result<fs::path> current_vault_path(const AppState& state) {
  std::optional<fs::path> path = state.vault_path();
  if (!path) return make_error(kVaultNotInitialized);
  return std::move(*path);
}

Result<fs::path> remembered_or_default_vault_dir(const AppState& state) {
  if (std::optional<fs::path> path = state.vault_path()) return std::move(*path);
  return state.env().vault_dir();
}

}  // namespace grix::app
