#pragma once

namespace nibora {

// Makes the web process's C allocator give large freed blocks back to the system at once.
void return_freed_memory_promptly();

}  // namespace nibora
