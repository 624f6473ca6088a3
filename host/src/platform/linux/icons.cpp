#include <gtk/gtk.h>

#include "platform/linux/linux_shell.hpp"

namespace nibora::linux_platform {

void install_app_icon() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  // The icons are compiled into the executable; nothing is read from disk.
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display), "/ai/nibora/desktop/icons");
  gtk_window_set_default_icon_name("ai.nibora.desktop");
}

}  // namespace nibora::linux_platform
