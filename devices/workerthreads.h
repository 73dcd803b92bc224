#pragma once

#include <QString>

#include <functional>
#include <thread>

// Starts the device outputs' worker and stopper threads. The system may refuse a thread (too
// many threads, no memory): then `out` stays empty, `error` says why and the caller decides what
// happens instead (a worker is retried by the next call that asks for it, a stopper stops on the
// calling thread).
bool startWorkerThread(std::thread &out, std::function<void()> body, QString *error);

// Tests: every start is refused while set.
void setWorkerThreadStartsFailForTest(bool fail);
