/*
 * Assembles the application's read-only description from the embedded assets and decides where a
 * navigation may go. The build first checks the index page and the icon size, then fills a context
 * that points into the asset table instead of copying it, so the table must outlive the context. A
 * second entry point runs the same build on a thread with a larger stack and hands its result back
 * through a shared job.
 */
#include "app/app_context.h"

#include <pthread.h>

#include <cctype>
#include <optional>
#include <string>

#include "assets/window_icon.h"
#include "util/fatal.h"

namespace grix::app {
namespace {

struct BuildJob {
  const assets::AssetTable* assets;
  std::optional<Result<AppContext>> result;
};

void* run_build(void* argument) {
  auto* job = static_cast<BuildJob*>(argument);
  job->result.emplace(build_app_context(*job->assets));
  return nullptr;
}

bool has_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

NavigationTarget classify_navigation(const AppContext& context, std::string_view url) {
  const std::string_view page = context.page_url;
  if (url.starts_with(page) || url == page.substr(0, page.size() - 1)) return NavigationTarget::Page;
  for (std::string_view scheme : {"http", "https", "mailto", "tel"}) {
    if (has_scheme(url, scheme)) return NavigationTarget::External;
  }
  return NavigationTarget::Refused;
}

Result<AppContext> build_app_context(const assets::AssetTable& assets) {
  if (assets.find_exact(assets::kIndexPath) == nullptr) {
    return make_error("the embedded page has no " + std::string(assets::kIndexPath));
  }
  const ByteView icon = assets::window_icon_rgba();
  if (icon.size() != assets::kWindowIconBytes) return make_error("the embedded window icon is incomplete");

  AppContext context;
  context.content_security_policy = assets::kContentSecurityPolicy;
  context.window_icon_rgba = icon;
  context.window_icon_size = assets::kWindowIconSize;
  context.assets = &assets;
  return context;
}

Result<AppContext> build_app_context_on_own_thread(const assets::AssetTable& assets) {
  BuildJob job{&assets, std::nullopt};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) fatal("unable to create thread with 8MiB stack");
  pthread_t thread;
  const bool created = pthread_attr_setstacksize(&attributes, kContextStackSize) == 0 &&
                       pthread_create(&thread, &attributes, run_build, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) fatal("unable to create thread with 8MiB stack");
  // `job` lives on this stack frame, so the join must come before the return; it also guarantees
  // that `result` is filled when it is read.
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace grix::app
