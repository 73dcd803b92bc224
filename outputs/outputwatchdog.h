#pragma once

#include <memory>

class OutputPresenter;
struct OutputState;

// Stopping present threads without ever holding the interface up, and the present threads'
// reports to the interface.

// GUI thread, presenter mutex not held: clears `running` and hides the window at once; the
// thread then has 500 ms to come back. A thread that came back is joined and its record (with
// the window) destroyed; one that did not is detached, its "out|N" slots are removed and the
// record goes to the presenter's detached list until the thread returns. The wait runs on the
// presenter's 10 ms watchdog timer, so the interface is never held up; with `Wait::Blocking`
// (the presenter's destruction) it runs here.
enum class StopWait { Timer, Blocking };
void stopOutput(OutputPresenter *presenter, std::unique_ptr<OutputState> record,
                StopWait wait = StopWait::Timer);
// The watchdog's verdict on a thread that did not come back in time: its slots are removed, the
// thread detached and the record kept in the detached list.
void detachStuck(OutputPresenter *presenter, std::unique_ptr<OutputState> record);
// GUI thread: one watchdog step over the outputs being stopped (join the returned, detach the
// overdue, reap the detached that returned); true while some are still being waited for.
bool watchStoppingOutputs(OutputPresenter *presenter);
// GUI thread: destroys every detached record whose thread has exited.
void reapDetached(OutputPresenter *presenter);

// Present threads: queue the report to the presenter's thread and return at once. The GUI side
// emits outputNeedsReopen / outputPresentStalled only while `record` is still the one in its
// slot (compared by the record's serial, the record itself is never touched there).
void postDeviceLostReport(OutputPresenter *presenter, int index, const OutputState *record);
void postStallReport(OutputPresenter *presenter, int index, int ms, const OutputState *record);

// The presenter registers and unregisters itself, so that a post from a thread that outlived it
// goes nowhere.
void setReportTarget(OutputPresenter *presenter);
