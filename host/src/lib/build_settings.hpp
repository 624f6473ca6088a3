// Settings fixed when an executable is built (src/build_settings.cpp, compiled into each executable so
// that test builds can carry their own version, update feed and key).
#pragma once

#include <string_view>

namespace nibora::build {

std::string_view version();            // "0.1.15"
std::string_view update_feed();        // the feed address template, https only
std::string_view update_public_key();  // the minisign public key (Base64 of the key file); empty: none
std::string_view bundle_type();        // the kind of package a release ships as ("tar.gz")

}  // namespace nibora::build
