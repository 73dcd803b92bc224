// What 32 playing layer tracks of 48 kHz PCM cost: the render thread and the track threads
// together, against the budget of 5 % of one core. The device is a paced stand-in that plays
// in real time, so the engine does exactly the work a sound card would ask of it; the
// interface's syncDeck calls every 33 ms are part of the cost.
#include "media/audioengine.h"
#include "platform/audio/fakeaudiobackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cmath>
#include <ctime>
#include <thread>

namespace
{

QByteArray pcmWav(int seconds, double hz)
{
    const int rate = 48000;
    QByteArray data;
    data.reserve(rate * seconds * 4);
    for (int i = 0; i < rate * seconds; ++i) {
        const auto v = qint16(std::lround(8000 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < 2; ++c)
            data.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    QByteArray out("RIFF");
    const auto u32 = [&out](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&out](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    u32(quint32(36 + data.size()));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.append("data");
    u32(quint32(data.size()));
    return out + data;
}

double processCpuSec()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int tracks = 32;
    constexpr int measureMs = 6000;
    QTemporaryDir dir;
    QVariantList layers;
    for (int i = 0; i < tracks; ++i) {
        const QString path = dir.filePath(QStringLiteral("t%1.wav").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(pcmWav(10, 100 + 20 * i)) < 0)
            return 1;
        layers.append(QVariantMap{{"asrc", path}, {"vol", 1.0 / tracks}});
    }
    fakeAudioServer().paced = true;
    fakeAudioServer().maxWritten = 0;
    struct Cost {
        int open = 0;
        double totalPct = 0;
        double renderPct = 0;
    };
    // One engine run with the given layers: the process's CPU time per wall second while the
    // deck is synced every 33 ms, after a settling time in which the tracks open and fill.
    const auto measure = [](const QVariantList &deck, int ms) {
        AudioEngine engine(&makeFakeAudioBackend);
        engine.start();
        Cost cost;
        if (!engine.ready())
            return cost;
        QElapsedTimer clock;
        clock.start();
        const auto syncFor = [&](int forMs) {
            const qint64 end = clock.elapsed() + forMs;
            while (clock.elapsed() < end) {
                engine.syncDeck(QStringLiteral("progA"), deck, clock.elapsed() / 1000.0, true,
                                true);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        };
        syncFor(1500);
        cost.open = engine.activeTrackCount();
        const double cpu0 = processCpuSec();
        const qint64 render0 = engine.renderThreadCpuNs();
        const qint64 wall0 = clock.nsecsElapsed();
        syncFor(ms);
        const double wallSec = (clock.nsecsElapsed() - wall0) / 1e9;
        cost.totalPct = 100.0 * (processCpuSec() - cpu0) / wallSec;
        cost.renderPct = 100.0 * double(engine.renderThreadCpuNs() - render0) / 1e9 / wallSec;
        return cost;
    };
    const Cost idle = measure({}, measureMs);
    const Cost busy = measure(layers, measureMs);
    std::printf("audio tracks: %d playing (%d open), 48 kHz stereo PCM, %.1f s each run\n", tracks,
                busy.open, measureMs / 1000.0);
    std::printf("  render + track threads + syncDeck: %.2f %% of one core\n", busy.totalPct);
    std::printf("  render thread alone:               %.2f %% of one core\n", busy.renderPct);
    std::printf("  baseline, the engine with no track: %.2f %% (render thread %.2f %%)\n",
                idle.totalPct, idle.renderPct);
    std::printf("  ratio to the baseline %.2f; against the budget of 5 %% of one core: %.2f (%s)\n",
                idle.totalPct > 0 ? busy.totalPct / idle.totalPct : 0.0, busy.totalPct / 5.0,
                busy.totalPct < 5.0 ? "within" : "OVER");
    return 0;
}
