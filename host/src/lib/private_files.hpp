// The app's own files are private to the user: folders 0700, files 0600, including those that the
// web view's helper processes create under the data and cache folders.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace nibora {

// Called once, first thing in the process: from here on every file and folder created by the
// process and the helpers it starts is private (umask 077). The user's umask is remembered for
// the documents the user saves.
void adopt_private_umask();

// The mode a newly saved document gets: 0666 less the user's umask (as before the call above).
mode_t user_file_mode();

// Creates `folder` and missing parents, and makes the folder itself 0700 also when it existed
// with a wider mode (a 0700 folder keeps everything below it private). Answers 0 or the errno.
int ensure_private_folder(const std::filesystem::path& folder);

}  // namespace nibora
