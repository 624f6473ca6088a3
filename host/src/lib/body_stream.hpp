// A response body that the host hands to the interface piece by piece, as it arrives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace nibora {

class BodyStream {
 public:
  virtual ~BodyStream() = default;

  enum class State { Data, Wait, End, Failed };
  struct Chunk {
    State state = State::Wait;
    std::size_t size = 0;  // bytes copied, for Data
    std::string error;     // for Failed
  };

  // Never blocks: copies up to `capacity` bytes that have arrived. On Wait, `wake` is kept and called
  // once (from any thread) when more data, the end or a failure is there; later reads replace it.
  virtual Chunk read(char* into, std::size_t capacity, std::function<void()> wake) = 0;

  // The reader gave up: the transfer behind the body stops. Safe to call more than once.
  virtual void cancel() = 0;
};

}  // namespace nibora
