/*
 * Hands a backend event to the page as a script: emit queues the name on the main loop, and
 * deliver runs the script in the view that attach set last.
 */
#include "host/page_events.h"

#include <nlohmann/json.hpp>

namespace grix::host {

std::string event_delivery_script(std::string_view event) {
  // The JSON dump doubles as a quoted, escaped script literal: a"b becomes "a\"b". Invalid UTF-8
  // is replaced instead of throwing.
  const std::string name = nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "if (typeof window.__grixEmit === 'function') window.__grixEmit(" + name + ", null);";
}

void PageEvents::attach(WebKitWebView* view) {
  // Drop the old registration first, or the old view's end would null the pointer to its
  // successor.
  if (view_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  view_ = view;
  if (view_ != nullptr) g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void PageEvents::emit(std::string_view event) {
  loop_.post([this, name = std::string(event)] { deliver(name); });
}

void PageEvents::deliver(const std::string& event) {
  if (view_ == nullptr) return;
  const std::string script = event_delivery_script(event);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace grix::host
