#include "web_process_memory.hpp"

#include <malloc.h>

namespace nibora {

// The C allocator serves the web view's graphics and toolkit memory (pictures drawn on canvases,
// decoded images, textures of the software renderer). By default it raises its threshold for
// mapping a block of its own each time such a block is freed, up to 32 MB: after the first
// document, page-sized pictures are then cut from the shared heap, which a single live block
// near its top keeps from shrinking, and every document opened and closed leaves it larger.
// A fixed threshold keeps blocks of 128 KiB and more in mappings of their own, returned to the
// system when freed, and the heap is trimmed whenever 128 KiB at its top are free.
void return_freed_memory_promptly() {
  constexpr int kThreshold = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kThreshold);
  mallopt(M_TRIM_THRESHOLD, kThreshold);
}

}  // namespace nibora
