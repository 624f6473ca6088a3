// How the app writes files, shared by the host and the web-process extension.
#pragma once

#include <cstddef>

namespace nibora {

// Files are written in pieces of the size file tools use: for a larger write the kernel fills the
// file's cache with large blocks of memory, which it may first have to gather (or, in a virtual
// machine, have given back); whole 100 MB writes were seen to take ten times longer (1.5 s, not 0.1 s).
inline constexpr std::size_t kWritePieceBytes = 256 * 1024;

}  // namespace nibora
