// Files dragged onto the window from the file manager. WebKitGTK offers such a drag to the page
// only as a link to follow, so the window takes drags that carry files before the web view sees
// them and reports them through the callbacks; other drags (text, pictures) still reach the page.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "lib/dropped_files.hpp"

namespace nibora::linux_platform {

struct FileDropHandlers {
  std::function<void(bool over)> drag;                 // files came over the window, or left it
  std::function<void(std::vector<DroppedFile>)> drop;  // the local files of a drop, in its order
};

void install_file_drop(GtkWidget* window, FileDropHandlers handlers);

}  // namespace nibora::linux_platform
