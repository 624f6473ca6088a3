// A stand-in for a file manager in the drop tests: a small GTK 4 window whose whole area is a drag
// source offering the files named on its command line (as a file list and as text/uri-list), the
// way file managers offer them. It prints "ready <x> <y> <width> <height>" once mapped, with the
// window's position on the screen, so that a test can press on it and drag with xdotool.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

static GSList* files = nullptr;

static GdkContentProvider* on_prepare(GtkDragSource*, double, double, gpointer) {
  GdkFileList* list = gdk_file_list_new_from_list(files);
  GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
  g_boxed_free(GDK_TYPE_FILE_LIST, list);
  return provider;
}

static void on_drag_end(GtkDragSource*, GdkDrag*, gboolean, gpointer) {
  printf("drag-end\n");
  fflush(stdout);
}

static gboolean report_position(gpointer window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  Window child;
  int x = 0, y = 0;
  XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y, &child);
  printf("ready %d %d %d %d\n", x, y, gdk_surface_get_width(surface), gdk_surface_get_height(surface));
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

static void on_map(GtkWidget* window, gpointer) {
  g_timeout_add(50, report_position, window);
}

static void activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  GtkWidget* label = gtk_label_new("files");
  gtk_widget_set_vexpand(label, TRUE);
  gtk_widget_set_hexpand(label, TRUE);
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(on_prepare), nullptr);
  g_signal_connect(source, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  g_signal_connect(window, "map", G_CALLBACK(on_map), nullptr);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) files = g_slist_append(files, g_file_new_for_path(argv[i]));
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  char* args[] = {argv[0], nullptr};
  const int code = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  g_slist_free_full(files, g_object_unref);
  return code;
}
