#include "diagnostics/devicetestending.h"
#include "diagnostics/devicetests.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "devices/capturedevices.h"
#include "media/decklinksource.h"
#include "media/liveframecounter.h"
#include "media/liveinputs.h"
#include "media/sourcepool.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace {

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void sleepUntilAfter(int ms)
{
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

int pinnedInputCount()
{
    int held = 0;
    for (const auto &state : poolLiveStates())
        held += state.second.startsWith(QLatin1Char('1')) ? 1 : 0;
    return held;
}

// Probes every input and returns (first status keys, last status).
QVariantMap discover(CaptureDevices &devices, QStringList &keys)
{
    const QVariantMap first = devices.deckStatusAll();
    keys = first.keys();
    for (const QString &key : keys)
        devices.deckDetect(key.mid(11).toInt());
    for (int i = 0; i < 60; ++i) {
        sleepMs(100);
        const QVariantMap now = devices.deckStatusAll();
        bool probing = false;
        for (const QString &key : keys)
            probing = probing || now.value(key).toMap().value(QStringLiteral("probing")).toBool();
        if (!probing)
            break;
    }
    return devices.deckStatusAll();
}

QString firstWithSignal(const QVariantMap &status, const QStringList &keys, bool signal)
{
    for (const QString &key : keys)
        if (status.value(key).toMap().value(QStringLiteral("signal")).toBool() == signal)
            return key;
    return {};
}

double cueTiming(const char *label, const QString &url)
{
    QElapsedTimer started;
    started.start();
    const QString holder = QStringLiteral("gate|") + url;
    IFrameSource *source = acquireSource(holder, url);
    double result = -1;
    for (int i = 0; source && i < 400; ++i) {
        int w = 0, h = 0, seq = 0;
        if (source->latestFrameInfo(w, h, seq) && seq > 0 && w > 0) {
            result = double(started.nsecsElapsed()) / 1e6;
            break;
        }
        sleepUntilAfter(20);
    }
    qInfo("[selftest]   %s: cue takes decklink://%d -> first frame in %.0f ms", label, url.mid(11).toInt(), result);
    if (source)
        releaseSource(source, holder);
    return result;
}

bool framesGrow(int tries, int firstMs, int secondMs)
{
    for (int i = 0; i < tries; ++i) {
        sleepMs(firstMs);
        const int64_t a = liveFrameCount();
        sleepMs(secondMs);
        if (liveFrameCount() > a)
            return true;
    }
    return false;
}

bool framesStand(int tries, int firstMs, int secondMs)
{
    for (int i = 0; i < tries; ++i) {
        sleepMs(firstMs);
        const int64_t a = liveFrameCount();
        sleepMs(secondMs);
        if (liveFrameCount() == a)
            return true;
    }
    return false;
}

int deckSrcVerdict(int failures)
{
    sayDeviceTestEnding(QByteArray("[selftest] DECKSRCTEST ") + verdictWord(failures) + " (" +
                        QByteArray::number(failures) + " failures)");
    return verdictExitCode(failures);
}

} // namespace

int zmRunDeckSrcTest()
{
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] decksrctest %s: %s", failures);
    const int64_t grace = DeckLinkSource::kNoSignalGraceMs;
    struct Rule {
        bool hadSignal;
        int64_t ms;
        bool offline;
        const char *claim;
    };
    const Rule rules[] = {
        {true, 0, true, "signal was there and dropped -> offline instantly"},
        {true, 10, true, "cable pulled 10 ms after a good frame -> offline"},
        {true, 3600000, true, "cable pulled an hour in -> offline"},
        {false, 0, false, "first frame after open -> NOT offline (card is syncing)"},
        {false, 500, false, "half a second after open -> NOT offline"},
        {false, grace - 1, false, "just under the grace -> NOT offline"},
        {false, grace, true, "grace expires exactly at the threshold -> offline"},
        {false, 5000, true, "nothing on the connector after 5 s -> offline"},
        {false, 3600000, true, "an hour with no signal -> offline (grace is not forever)"},
    };
    for (const Rule &r : rules)
        claim(DeckLinkSource::noSignalMeansOffline(r.hadSignal, r.ms) == r.offline, QString::fromUtf8(r.claim));
    claim(grace >= 1000 && grace <= 3000, QStringLiteral("grace is between 1 s and 3 s"));

    {
        CaptureDevices devices;
        const QVariantMap first = devices.deckStatusAll();
        if (first.isEmpty()) {
            qInfo("[selftest] decksrctest SKIP: no DeckLink card in this machine - the live half did not run");
        } else {
            QStringList keys;
            const QVariantMap status = discover(devices, keys);
            const QString live = firstWithSignal(status, keys, true);
            const QString empty = firstWithSignal(status, keys, false);
            if (live.isEmpty()) {
                qInfo("[selftest] decksrctest SKIP: no SDI input has signal - the 'live camera' half did not run");
            } else {
                QElapsedTimer t;
                t.start();
                DeckLinkSource source(live.mid(11).toInt());
                bool frame = false, flashed = false;
                for (int i = 0; i < 300 && !frame; ++i) {
                    flashed = flashed || source.isOffline();
                    int w = 0, h = 0, seq = 0;
                    frame = source.latestFrameInfo(w, h, seq) && seq > 0;
                    if (!frame)
                        sleepMs(20);
                }
                qInfo("[selftest]   open -> first frame on decklink://%d: %.0f ms", live.mid(11).toInt(),
                      double(t.nsecsElapsed()) / 1e6);
                claim(frame, QStringLiteral("a live SDI input starts delivering frames"));
                claim(!flashed, QStringLiteral("a live SDI input NEVER flashes MEDIA OFFLINE while the card syncs"));
            }
            if (empty.isEmpty()) {
                qInfo("[selftest] decksrctest SKIP: every SDI input has signal - the 'empty connector' half did not run");
            } else {
                DeckLinkSource source(empty.mid(11).toInt());
                QElapsedTimer t;
                t.start();
                qint64 cameAt = -1;
                for (int i = 0; i < 500 && cameAt < 0; ++i) {
                    if (source.isOffline())
                        cameAt = t.elapsed();
                    else
                        sleepMs(20);
                }
                claim(cameAt < 0 || cameAt >= 900,
                      QStringLiteral("an empty connector stays quiet for the first 0.9 s (no false MEDIA OFFLINE)"));
                claim(cameAt >= 0,
                      QStringLiteral("an empty connector admits MEDIA OFFLINE within 10 s (the grace is not forever)"));
            }
        }
    }

    CaptureDevices devices;
    QStringList keys;
    const QVariantMap status = discover(devices, keys);
    const QString liveKey = firstWithSignal(status, keys, true);
    if (liveKey.isEmpty()) {
        qInfo("[selftest] decksrctest SKIP: no SDI input has signal - the HELD-OPEN half did not run");
        return deckSrcVerdict(failures);
    }
    const QString emptyKey = firstWithSignal(status, keys, false);
    const QString u = liveKey;
    devices.setPinnedInputs({});
    claim(cueTiming("off  ", u) < 0, QStringLiteral("a cue gets NO picture from an input switched off in SETUP"));
    devices.setPinnedInputs({u});
    claim(pinnedInputCount() == 1, QStringLiteral("SETUP: the input really is held open now"));
    QElapsedTimer locked;
    locked.start();
    bool signal = false;
    for (int i = 0; i < 300 && !signal; ++i) {
        signal = devices.deckStatusAll().value(u).toMap().value(QStringLiteral("signal")).toBool();
        if (!signal)
            sleepMs(20);
    }
    qInfo("[selftest]   switch ON -> device locked in %.0f ms (paid once, in SETUP)", double(locked.nsecsElapsed()) / 1e6);
    claim(signal, QStringLiteral("SETUP: switching the input ON really opens the device"));
    const double held = cueTiming("held ", u);
    const double again = cueTiming("again", u);
    claim(held >= 0 && again >= 0, QStringLiteral("a held-open input still delivers after a layer came and went"));
    claim(again >= 0 && again < 200, QStringLiteral("taking a HELD-OPEN input gives a frame at once (no black second)"));

    sleepMs(300);
    int64_t a = liveFrameCount();
    sleepMs(1000);
    const long idle = long(liveFrameCount() - a);
    qInfo("[selftest]   held open, nobody consuming: %ld frame(s) counted in 1 s", idle);
    claim(idle == 0, QStringLiteral("a held-open input that NOBODY uses counts no frames (DECODE stays 0)"));

    const QString holder = QStringLiteral("gate|") + u;
    IFrameSource *consumer = acquireSource(holder, u);
    a = liveFrameCount();
    sleepMs(1000);
    const long used = long(liveFrameCount() - a);
    qInfo("[selftest]   held open, one consumer:   %ld frame(s) counted in 1 s", used);
    claim(used > 10, QStringLiteral("and a consumer wakes it back up (frames flow again)"));
    if (consumer)
        releaseSource(consumer, holder);

    devices.setPinnedInputs({u});
    IFrameSource *layer = acquireSource(holder, u);
    claim(layer && framesGrow(200, 20, 120), QStringLiteral("SETUP: with the switch ON and a layer using it, frames really flow"));
    devices.setPinnedInputs({});
    claim(framesStand(100, 30, 200), QStringLiteral("switching an input OFF stops it EVEN WHILE a layer is using it"));
    int w = 0, h = 0, seq = 0;
    claim(layer && layer->latestFrameInfo(w, h, seq) && w > 0,
          QStringLiteral("and the source object survives - the layer holds its last frame, not a dangling pointer"));
    devices.setPinnedInputs({u});
    claim(framesGrow(150, 20, 120), QStringLiteral("and switching it back ON reopens the device by itself"));
    claim(layer && layer->isEnabled(), QStringLiteral("an input that is ON reports its DEVICE as open"));
    devices.setPinnedInputs({});
    bool closed = false;
    for (int i = 0; layer && i < 150 && !closed; ++i) {
        sleepUntilAfter(20);
        closed = !layer->isEnabled();
    }
    claim(closed, QStringLiteral("switching it OFF reports the DEVICE as closed (the layer goes black)"));
    claim(layer && layer->isOffline(), QStringLiteral("and a closed device also reports no picture"));
    devices.setPinnedInputs({u});
    bool reopened = false;
    for (int i = 0; layer && i < 200 && !reopened; ++i) {
        sleepUntilAfter(20);
        reopened = layer->isEnabled();
    }
    claim(reopened, QStringLiteral("and ON again reports the device open"));
    if (emptyKey.isEmpty()) {
        qInfo("[selftest] decksrctest SKIP: every connector has signal - the 'open but no signal' half did not run");
    } else {
        devices.setPinnedInputs({u, emptyKey});
        const QString emptyHolder = QStringLiteral("gate|") + emptyKey;
        IFrameSource *e = acquireSource(emptyHolder, emptyKey);
        bool frozen = false;
        for (int i = 0; e && i < 250 && !frozen; ++i) {
            frozen = e->isEnabled() && e->isOffline();
            if (!frozen)
                sleepMs(20);
        }
        claim(frozen, QStringLiteral("an OPEN input with NO SIGNAL still reports the device open (freeze, not black)"));
        if (e)
            releaseSource(e, emptyHolder);
        devices.setPinnedInputs({u});
    }
    if (layer)
        releaseSource(layer, holder);
    devices.setPinnedInputs({});
    claim(pinnedInputCount() == 0, QStringLiteral("an empty list really releases the input (SETUP switch works both ways)"));
    return deckSrcVerdict(failures);
}

ZM_SELF_TEST(zmRunDeckSrcTest);
