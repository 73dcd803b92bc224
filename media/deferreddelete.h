#pragma once

#include <memory>

class IFrameSource;

// Destroys released frame sources on a background thread: a source's destructor joins its
// decode or capture thread, which may block as long as a device read, and no render thread
// may wait for that. The thread starts with the first call, is detached and never stops;
// sources still queued when the process ends are not destroyed.
void enqueueDeferredDelete(std::unique_ptr<IFrameSource> source);
