// A GInputStream over a BodyStream, so a command's answer reaches the page as it arrives.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "lib/body_stream.hpp"

namespace nibora::linux_platform {

// Reads complete on the main thread when data is there, without blocking it; cancelling a read
// (the page gave up on the answer) or closing the stream cancels the body.
GInputStream* body_input_stream_new(std::shared_ptr<BodyStream> body);

}  // namespace nibora::linux_platform
