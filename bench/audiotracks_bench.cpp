// What 32 playing layer tracks of 48 kHz PCM cost: the render thread and the track threads
// together, against the budget of 5 % of one core. The device is a paced stand-in that plays
// in real time, so the engine does exactly the work a sound card would ask of it; the
// interface's syncDeck calls every 33 ms are part of the cost. The baseline with none of our
// code: the ffmpeg program decoding the same 32 files at their own pace (-re) and mixing them,
// its CPU read from /proc over the same measured stretch, so a busy machine's floor shows beside
// the engine's figure.
#include "bake/bakeencoder.h"
#include "media/audioengine.h"
#include "platform/audio/fakeaudiobackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cmath>
#include <ctime>
#include <thread>

#include <unistd.h>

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

// CPU seconds a running process has used so far (user + system), from /proc; -1 when unknown.
double childCpuSec(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which may hold spaces, start behind its closing bracket.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// % of one core the ffmpeg program spends decoding the files in real time and mixing them, over
// `ms` after `settleMs`; -1 when it could not run.
double ffmpegMixPct(const QStringList &paths, int settleMs, int ms)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-nostdin"};
    for (const QString &p : paths)
        args << "-re"
             << "-i" << p;
    args << "-filter_complex"
         << QStringLiteral("amix=inputs=%1:duration=longest:normalize=0").arg(paths.size()) << "-t"
         << QString::number((settleMs + ms) / 1000.0 + 1.0) << "-f"
         << "f32le"
         << "-y"
         << "/dev/null";
    QProcess p;
    p.start(BakeEncoder::encoderProgramPath(), args);
    if (!p.waitForStarted())
        return -1;
    QElapsedTimer clock;
    clock.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const double cpu0 = childCpuSec(p.processId());
    const qint64 wall0 = clock.nsecsElapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const double cpu1 = childCpuSec(p.processId());
    const double wallSec = (clock.nsecsElapsed() - wall0) / 1e9;
    p.waitForFinished(-1);
    if (cpu0 < 0 || cpu1 < 0 || p.exitCode() != 0)
        return -1;
    return 100.0 * (cpu1 - cpu0) / wallSec;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int tracks = 32;
    constexpr int measureMs = 6000;
    QTemporaryDir dir;
    QVariantList layers;
    QStringList paths;
    for (int i = 0; i < tracks; ++i) {
        const QString path = dir.filePath(QStringLiteral("t%1.wav").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(pcmWav(10, 100 + 20 * i)) < 0)
            return 1;
        layers.append(QVariantMap{{"asrc", path}, {"vol", 1.0 / tracks}});
        paths.append(path);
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
    const double bare = ffmpegMixPct(paths, 1500, measureMs);
    std::printf("audio tracks: %d playing (%d open), 48 kHz stereo PCM, %.1f s each run\n", tracks,
                busy.open, measureMs / 1000.0);
    std::printf("  render + track threads + syncDeck: %.2f %% of one core\n", busy.totalPct);
    std::printf("  render thread alone:               %.2f %% of one core\n", busy.renderPct);
    std::printf("  the engine with no track:          %.2f %% (render thread %.2f %%)\n",
                idle.totalPct, idle.renderPct);
    if (bare > 0)
        std::printf("  baseline, ffmpeg decoding the same %d files in real time and mixing them: "
                    "%.2f %% of one core; ratio %.2f\n",
                    tracks, bare, busy.totalPct / bare);
    else
        std::printf("  baseline, ffmpeg decoding and mixing the same files: could not run\n");
    std::printf("  against the budget of 5 %% of one core: %.2f (%s)\n", busy.totalPct / 5.0,
                busy.totalPct < 5.0 ? "within" : "OVER");
    return 0;
}
