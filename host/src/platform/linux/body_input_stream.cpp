/*
 * Wraps a BodyStream as a GInputStream subclass, with an asynchronous path for the main loop and a
 * blocking one for other threads. An asynchronous read is kept as one PendingRead and tried at
 * once; when the body answers Wait, its wake queues an idle callback that tries the same read
 * again. Cancellation also goes through the main loop, so the pending read is finished there and
 * not in the cancel handler. Cancelling a read, closing the stream and finalizing it each cancel
 * the body.
 */
#include "platform/linux/body_input_stream.hpp"

#include <condition_variable>
#include <mutex>

namespace nibora::linux_platform {

namespace {

// One asynchronous read that has not been answered yet. It keeps the task reference until
// try_pending returns a result; the buffer belongs to the caller and has to last until then. A
// cancel_handler of 0 means there is nothing to disconnect.
struct PendingRead {
  GTask* task = nullptr;
  void* buffer = nullptr;
  gsize count = 0;
  gulong cancel_handler = 0;
};

}  // namespace

}  // namespace nibora::linux_platform

using nibora::BodyStream;
using nibora::linux_platform::PendingRead;

extern "C" {

struct NiboraBodyStream {
  GInputStream parent;
  // A pointer to a shared_ptr, since GObject hands out zeroed memory and runs no C++ constructor
  // or destructor; finalize deletes it.
  std::shared_ptr<BodyStream>* body;
  PendingRead* pending;
};

struct NiboraBodyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(NiboraBodyStream, nibora_body_stream, G_TYPE_INPUT_STREAM)

}  // extern "C"

namespace {

NiboraBodyStream* self_of(gpointer p) {
  return reinterpret_cast<NiboraBodyStream*>(p);
}

void finish_pending(NiboraBodyStream* self);

// Tries the read in progress; keeps it waiting when nothing has arrived yet. Main thread.
void try_pending(NiboraBodyStream* self) {
  PendingRead* pending = self->pending;
  // A wake can arrive after its read was finished, for example when a cancellation got there
  // first; then there is nothing left to do.
  if (!pending) return;
  GCancellable* cancellable = g_task_get_cancellable(pending->task);
  if (cancellable && g_cancellable_is_cancelled(cancellable)) {
    (*self->body)->cancel();
    GError* error = nullptr;
    g_cancellable_set_error_if_cancelled(cancellable, &error);
    GTask* task = pending->task;
    finish_pending(self);
    g_task_return_error(task, error);
    g_object_unref(task);
    return;
  }
  // The wake comes from the service's thread; it brings the stream back to the main thread. It holds a
  // reference of its own, dropped with it whether or not it is ever called.
  std::shared_ptr<GObject> ref(G_OBJECT(g_object_ref(self)), g_object_unref);
  auto wake = [ref]() {
    // Always deferred, also on the main thread: a wake from inside a cancel handler must not finish
    // the read there.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          try_pending(self_of(data));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(ref.get()), g_object_unref);
  };
  const BodyStream::Chunk chunk =
      (*self->body)->read(static_cast<char*>(pending->buffer), pending->count, std::move(wake));
  if (chunk.state == BodyStream::State::Wait) return;
  // The slot is emptied before the task returns, so that the reader's callback can start the next
  // read without meeting G_IO_ERROR_PENDING.
  GTask* task = pending->task;
  finish_pending(self);
  if (chunk.state == BodyStream::State::Data) {
    g_task_return_int(task, static_cast<gssize>(chunk.size));
  } else if (chunk.state == BodyStream::State::End) {
    g_task_return_int(task, 0);
  } else {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", chunk.error.c_str());
  }
  g_object_unref(task);
}

void finish_pending(NiboraBodyStream* self) {
  PendingRead* pending = self->pending;
  self->pending = nullptr;
  if (!pending) return;
  if (pending->cancel_handler) {
    // Disconnecting waits for a handler that is still running, so doing it from inside the handler
    // would deadlock. That is why the handler only queues an idle callback.
    g_cancellable_disconnect(g_task_get_cancellable(pending->task), pending->cancel_handler);
  }
  delete pending;
}

void read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
  NiboraBodyStream* self = self_of(stream);
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  if (self->pending) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PENDING, "a read is already in progress");
    g_object_unref(task);
    return;
  }
  // Stored before the handler is connected: with a cancellable that is already cancelled,
  // g_cancellable_connect runs the handler at once and returns 0. try_pending below then reports
  // the cancellation, and the queued idle callback finds that read gone.
  self->pending = new PendingRead{task, buffer, count, 0};
  if (cancellable) {
    // The page gave up on the answer: stop the transfer at once, then finish the read on the main loop.
    self->pending->cancel_handler = g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer data) {
                                                            NiboraBodyStream* s = self_of(data);
                                                            (*s->body)->cancel();
                                                            // The idle source needs a reference of its own,
                                                            // because the task that keeps the stream alive may
                                                            // be finished before it runs.
                                                            g_object_ref(s);
                                                            g_idle_add_full(
                                                                G_PRIORITY_DEFAULT,
                                                                [](gpointer d) -> gboolean {
                                                                  try_pending(self_of(d));
                                                                  return G_SOURCE_REMOVE;
                                                                },
                                                                s, g_object_unref);
                                                          }),
                                                          self, nullptr);
  }
  try_pending(self);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// Blocking read for callers that use the synchronous API (not the main thread).
gssize read_fn(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  NiboraBodyStream* self = self_of(stream);
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
      (*self->body)->cancel();
      return -1;
    }
    // Each pass has its own waiter, shared with the callback, so a late wake touches live memory
    // even after this function has returned.
    auto waiter = std::make_shared<Waiter>();
    const BodyStream::Chunk chunk = (*self->body)->read(static_cast<char*>(buffer), count, [waiter] {
      std::lock_guard lock(waiter->mutex);
      waiter->woken = true;
      waiter->cv.notify_all();
    });
    switch (chunk.state) {
      case BodyStream::State::Data:
        return static_cast<gssize>(chunk.size);
      case BodyStream::State::End:
        return 0;
      case BodyStream::State::Failed:
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", chunk.error.c_str());
        return -1;
      case BodyStream::State::Wait: {
        std::unique_lock lock(waiter->mutex);
        // The flag catches a wake that came between the read and this wait. The cancellable does
        // not signal cv itself, so the 200 ms limit makes the loop look at it again.
        waiter->cv.wait_for(lock, std::chrono::milliseconds(200), [&waiter] { return waiter->woken; });
      }
    }
  }
}

gboolean close_fn(GInputStream* stream, GCancellable*, GError**) {
  (*self_of(stream)->body)->cancel();  // nothing once the body has ended
  return TRUE;
}

}  // namespace

extern "C" {

// No read can be pending here, since its task holds a reference to the stream. body is null when
// the object was made without body_input_stream_new.
static void nibora_body_stream_finalize(GObject* object) {
  NiboraBodyStream* self = self_of(object);
  if (self->body) {
    (*self->body)->cancel();
    delete self->body;
  }
  G_OBJECT_CLASS(nibora_body_stream_parent_class)->finalize(object);
}

static void nibora_body_stream_class_init(NiboraBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = nibora_body_stream_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = read_fn;
  input->read_async = read_async;
  input->read_finish = read_finish;
  input->close_fn = close_fn;
}

static void nibora_body_stream_init(NiboraBodyStream* self) {
  self->body = nullptr;
  self->pending = nullptr;
}

}  // extern "C"

namespace nibora::linux_platform {

GInputStream* body_input_stream_new(std::shared_ptr<BodyStream> body) {
  auto* stream = static_cast<NiboraBodyStream*>(g_object_new(nibora_body_stream_get_type(), nullptr));
  stream->body = new std::shared_ptr<BodyStream>(std::move(body));
  return G_INPUT_STREAM(stream);
}

}  // namespace nibora::linux_platform
