#include "platform/midi/midibackend.h"

#include "platform/midi/rtmidibackend.h"

#include <QRegularExpression>

#include <mutex>

MidiInput::~MidiInput() = default;
MidiOutput::~MidiOutput() = default;
MidiBackend::~MidiBackend() = default;

namespace
{
std::mutex g_sharedMutex;
std::shared_ptr<MidiBackend> g_shared;
} // namespace

std::shared_ptr<MidiBackend> sharedMidiBackend()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_shared = std::make_shared<RtMidiBackend>();
    return g_shared;
}

void setSharedMidiBackend(std::shared_ptr<MidiBackend> backend)
{
    std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(backend);
}

QString stripMidiPortNumbers(const QString &name)
{
    static const QRegularExpression numbers(QStringLiteral("\\s+\\d+:\\d+$"));
    QString out = name;
    out.remove(numbers);
    return out;
}
