/*
 * Builds the tray icon in one pass and keeps its GTK objects alive for as long as the TrayIcon
 * exists. The menu comes first, then the pixels go to disk as a PNG, and only then is an indicator
 * pointed at that file and made visible. A chosen item travels from the GTK signal through the id
 * stored on the item to the handler held in Impl. A step that fails returns early, and Impl's
 * destructor releases whatever was built so far.
 */
#include "host/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/desktop_events.h"
#include "util/file_io.h"
#include "util/os_error.h"

namespace grix::host {
namespace {

constexpr const char* kIconName = "com.grix.app-tray";
constexpr const char* kItemIdKey = "grix-tray-item-id";

struct MenuEntry {
  std::string_view label;
  std::string_view id;
};
// Order matters: items appear in this sequence, and the first one also becomes the middle-click
// target.
constexpr MenuEntry kMenu[] = {{app::kTrayLabelShow, app::kTrayItemShow},
                               {app::kTrayLabelLock, app::kTrayItemLock},
                               {app::kTrayLabelQuit, app::kTrayItemQuit}};

Status write_icon(const std::filesystem::path& dir, ByteView rgba, int size) {
  // Four bytes per pixel without row padding: a 32-pixel icon needs exactly 4 * 32 * 32 = 4096
  // bytes, in rows of 128.
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(4 * size * size)) return make_error("the tray icon image is incomplete");
  std::error_code ec;
  // Only the parents are made here, so that mkdir sets the mode of the last folder itself. The
  // error code is dropped because a missing parent makes mkdir fail too. A folder that already
  // exists keeps its mode.
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error();

  // The pixbuf borrows the caller's pixels without copying them, so it must be released before
  // `rgba` goes away.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, 4 * size,
                                               nullptr, nullptr);
  if (pixbuf == nullptr) return make_error("the tray icon image cannot be decoded");
  gchar* png = nullptr;
  gsize png_size = 0;
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // Copied first, because clearing the error frees its message.
    std::string text = error != nullptr ? error->message : "the tray icon cannot be encoded";
    g_clear_error(&error);
    return make_error(text);
  }
  Status written = write_file_atomic(dir / (std::string(kIconName) + ".png"),
                                     ByteView(reinterpret_cast<const std::uint8_t*>(png), png_size));
  g_free(png);
  return written;
}

}  // namespace

struct TrayIcon::Impl {
  MenuHandler handler;
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;

  ~Impl() {
    // Either pointer may still be null when create() gave up halfway.
    if (indicator != nullptr) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    if (menu != nullptr) {
      gtk_widget_destroy(menu);
      // Destroying the widget does not drop the reference taken in create(); this does.
      g_object_unref(menu);
    }
  }

  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id != nullptr) self->handler(id);
  }
};

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrayIcon::~TrayIcon() = default;

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const std::filesystem::path& icon_dir, ByteView rgba, int size,
                                                    MenuHandler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);

  impl->menu = gtk_menu_new();
  if (impl->menu == nullptr) return make_error("the tray menu cannot be created");
  // A new widget's reference is floating; sinking it makes Impl a real owner.
  g_object_ref_sink(impl->menu);
  for (const MenuEntry& entry : kMenu) {
    const std::string label(entry.label);
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    if (item == nullptr) return make_error("the tray menu item " + label + " cannot be created");
    // The ids are literals of static storage.
    g_object_set_data(G_OBJECT(item), kItemIdKey, const_cast<char*>(entry.id.data()));
    // The raw pointer stays valid when the unique_ptr is moved, since the Impl itself does not
    // move.
    g_signal_connect(item, "activate", G_CALLBACK(Impl::on_activate), impl.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), item);
  }
  gtk_widget_show_all(impl->menu);

  GRIX_TRY_STATUS(write_icon(icon_dir, rgba, size));

  const std::string id(app::kTrayId);
  // The icon by its absolute file name: both the tray host and the library's fallback (the X11
  // system tray) read it from there. (An icon-theme folder instead would take the fallback through
  // a search-path loop of libayatana-appindicator3 0.5.92 that reads past the end of its array.)
  const std::string icon_file = (icon_dir / (std::string(kIconName) + ".png")).string();
  impl->indicator = app_indicator_new(id.c_str(), icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (impl->indicator == nullptr) return make_error("the tray icon cannot be created");
  const std::string title(app::kTrayTooltip);
  app_indicator_set_title(impl->indicator, title.c_str());
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  // A tray host opens the menu on a click; the secondary (middle) click shows the window at once.
  GList* items = gtk_container_get_children(GTK_CONTAINER(impl->menu));
  if (items != nullptr) app_indicator_set_secondary_activate_target(impl->indicator, GTK_WIDGET(items->data));
  g_list_free(items);
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

}  // namespace grix::host
