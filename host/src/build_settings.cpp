// Build settings of one executable; CMake passes them as definitions (see host/CMakeLists.txt).
#include "lib/build_settings.hpp"

#ifndef NIBORA_VERSION
#error "NIBORA_VERSION must be defined"
#endif
#ifndef NIBORA_UPDATE_FEED
#define NIBORA_UPDATE_FEED ""
#endif
#ifndef NIBORA_UPDATE_PUBKEY
#define NIBORA_UPDATE_PUBKEY ""
#endif

namespace nibora::build {

std::string_view version() {
  return NIBORA_VERSION;
}
std::string_view update_feed() {
  return NIBORA_UPDATE_FEED;
}
std::string_view update_public_key() {
  return NIBORA_UPDATE_PUBKEY;
}
std::string_view bundle_type() {
  return "tar.gz";
}

}  // namespace nibora::build
