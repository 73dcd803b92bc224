#include "platform/midi/midibackend.h"
#include "platform/midi/rtmidibackend.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

TEST(MidiPortNames, SequencerNumbersAreNotPartOfTheName)
{
    const struct {
        const char *raw;
        const char *name;
    } rows[] = {
        {"nanoKONTROL2:nanoKONTROL2 MIDI 1 20:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"APC40 mkII:APC40 mkII MIDI 1 128:12", "APC40 mkII:APC40 mkII MIDI 1"},
        {"Launchpad", "Launchpad"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(stripMidiPortNumbers(QString::fromUtf8(r.raw)), QString::fromUtf8(r.name))
            << r.raw;
}

// Where the machine has no ALSA sequencer, the backend says why and opens nothing.
TEST(RtMidiBackend, WithoutASequencerNothingOpens)
{
    if (QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "this machine has a sequencer";
    RtMidiBackend backend;
    QString why;
    EXPECT_FALSE(backend.available(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("/dev/snd/seq")));
    EXPECT_TRUE(backend.inputNames().isEmpty());
    EXPECT_TRUE(backend.outputNames().isEmpty());
    int code = 0;
    EXPECT_EQ(backend.openInput(0, {}, &code, nullptr), nullptr);
    EXPECT_NE(code, 0);
    EXPECT_EQ(backend.openOutput(0, &code, nullptr), nullptr);
}

} // namespace
