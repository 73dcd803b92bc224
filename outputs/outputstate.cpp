#include "outputs/outputstate.h"

#include "outputs/mapperpipeline.h"
#include "outputs/outputwindow.h"

namespace
{
std::atomic<quint64> g_nextSerial{1};
}

OutputState::OutputState() : serial(g_nextSerial.fetch_add(1)) {}

// Every way out joins or detaches the thread first and the present thread released its device
// objects itself, so what is left here is plain memory and, on the GUI thread, the window.
OutputState::~OutputState() = default;
