#include "host/web_view.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace grix::host {
namespace {

struct ViewRules {
  const app::AppContext* context;
};

void free_rules(gpointer data, GClosure*) { delete static_cast<ViewRules*>(data); }

void open_externally(WebKitWebView* view, const char* uri) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(parent, uri, GDK_CURRENT_TIME, &error)) {
    std::fprintf(stderr, "Failed to open a link: %s\n", error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the engine's default
  const auto* rules = static_cast<const ViewRules*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const app::NavigationTarget target = app::classify_navigation(*rules->context, uri != nullptr ? uri : "");

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target == app::NavigationTarget::Page) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link the user followed (a click, or one that would open a new window) leaves for the desktop's
  // opener; a script that navigates away on its own goes nowhere.
  const bool followed_link = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                             webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (target == app::NavigationTarget::External && followed_link && webkit_navigation_action_is_user_gesture(action)) {
    open_externally(view, uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }  // no new windows

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Quick capture reads the clipboard when the global shortcut fires, without a click in the page.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean on_view_event(GtkWidget*, GdkEvent* event, gpointer) {
  // The page is laid out for one scale; a touchpad pinch must not zoom it.
  return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

// The engine's own context menu keeps only what edits or copies: navigation (back, reload), new
// windows and downloads belong to a browser, not to this page.
bool keeps_menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:  // present only with the developer tools
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (!keeps_menu_action(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Separators left at the ends or next to each other carry no meaning.
  bool previous_separator = true;
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && (previous_separator || it->next == nullptr)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    previous_separator = separator;
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // TRUE: no menu at all
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // The page's process ended under it (a crash, or the engine's memory limit): show the page again
  // instead of leaving an empty window. The backend keeps its state; the page asks for it anew.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::fprintf(stderr, "The page's web process ended unexpectedly; reloading the page\n");
  webkit_web_view_reload(view);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext* web_context, WebKitAutomationSession* session, gpointer) {
  auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(web_context), "grix-automation-view"));
  if (view == nullptr) return;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Grix");
  webkit_application_info_set_version(info, 2, 3, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

void disable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebKitWebContext* create_web_context(const WebViewOptions& options) {
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
  // One small page and no browsing history: the smallest cache model keeps memory low.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(web_context, FALSE);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  return web_context;
}

WebKitWebView* create_web_view(WebKitWebContext* web_context, const app::AppContext& context,
                               const WebViewOptions& options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.developer_extras);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_zoom_text_only(settings, FALSE);
  // The page keeps working while its window is hidden in the tray or covered: its timers (the
  // delayed save of the search index, activity reports) must not slow to once a second.
  disable_feature(settings, "HiddenPageDOMTimerThrottling");

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings,
                                            "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  webkit_web_view_set_zoom_level(view, 1.0);
  const GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(view, &black);

  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), new ViewRules{&context}, free_rules,
                        GConnectFlags(0));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "event", G_CALLBACK(on_view_event), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  if (options.automation) g_object_set_data(G_OBJECT(web_context), "grix-automation-view", view);
  return view;
}

}  // namespace grix::host
