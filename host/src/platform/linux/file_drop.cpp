/*
 * Lets files be dropped on a window and passes them to the given handlers. A GTK drop target
 * reports hovering through drag(true) and drag(false); on a drop, each local file is described by
 * its path, MIME type and whether it is a folder, and the whole list goes to drop in one call. The
 * target owns the handlers and the window owns the target, so the handlers last as long as the
 * window keeps it.
 */
#include "platform/linux/file_drop.hpp"

#include <memory>
#include <string>

namespace nibora::linux_platform {

namespace {

DroppedFile describe(GFile* file, const char* path) {
  DroppedFile dropped{path, {}, false};
  // The content type by name and, where the name says nothing, by the first bytes.
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  // When the query fails the file is still reported, with its path, an empty type and directory
  // false. The query follows symbolic links, so a link to a folder counts as a folder.
  if (!info) return dropped;
  dropped.directory = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
  if (!dropped.directory) {
    if (const char* content_type = g_file_info_get_content_type(info)) {
      if (char* mime = g_content_type_get_mime_type(content_type)) {
        dropped.type = mime;
        g_free(mime);
      }
    }
  }
  g_object_unref(info);
  return dropped;
}

}  // namespace

void install_file_drop(GtkWidget* window, FileDropHandlers handlers) {
  auto* owned = new FileDropHandlers(std::move(handlers));
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  // Before the web view: it would otherwise take the drop as a link to open.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  g_object_set_data_full(G_OBJECT(target), "nibora-file-drop", owned,
                         [](gpointer data) { delete static_cast<FileDropHandlers*>(data); });
  g_signal_connect(target, "enter", G_CALLBACK(+[](GtkDropTarget*, double, double, gpointer data) -> GdkDragAction {
                     static_cast<FileDropHandlers*>(data)->drag(true);
                     // The action accepted for this drag; 0 would refuse it.
                     return GDK_ACTION_COPY;
                   }),
                   owned);
  g_signal_connect(
      target, "leave",
      G_CALLBACK(+[](GtkDropTarget*, gpointer data) { static_cast<FileDropHandlers*>(data)->drag(false); }), owned);
  g_signal_connect(target, "drop",
                   G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double, gpointer data) -> gboolean {
                     auto* handlers = static_cast<FileDropHandlers*>(data);
                     std::vector<DroppedFile> files;
                     GSList* list = G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)
                                        ? gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)))
                                        : nullptr;
                     {
                       for (GSList* l = list; l; l = l->next) {
                         GFile* file = G_FILE(l->data);
                         // Only files on this computer: a link to a web page is no file to open.
                         char* path = g_file_get_path(file);
                         if (!path) continue;
                         files.push_back(describe(file, path));
                         g_free(path);
                       }
                     }
                     // Only the list nodes are ours to free; the GFile objects belong to the
                     // value.
                     g_slist_free(list);
                     handlers->drag(false);
                     // drag(false) has been told by now, also when nothing in the list was a local
                     // file; FALSE then tells GTK that the drop was not accepted.
                     if (files.empty()) return FALSE;
                     handlers->drop(std::move(files));
                     return TRUE;
                   }),
                   owned);
  gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(target));
}

}  // namespace nibora::linux_platform
