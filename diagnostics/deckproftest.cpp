#include "diagnostics/devicetestending.h"
#include "diagnostics/devicetests.h"
#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "devices/capturedevices.h"
#include "devices/decklinkcards.h"
#include "media/decklinksource.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QStringList texts(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out.append(v.toString());
    return out;
}

QVariantMap groupHolding(const QVariantList &groups, int device)
{
    for (const QVariant &g : groups) {
        const QVariantMap group = g.toMap();
        if (group.value(QStringLiteral("members")).toList().contains(device))
            return group;
    }
    return {};
}

// Runs the switch on its own thread while sampling the camera's counter every 5 ms.
QString switchWatched(int device, const QString &profile, IFrameSource &camera, double &maxGapMs)
{
    QString error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        error = switchDeckLinkProfile(device, profile);
        done.exchange(true);
    });
    int counter = camera.frameCounter();
    Clock::time_point lastNew = Clock::now();
    maxGapMs = 0;
    while (!done.load()) {
        std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(5));
        const int now = camera.frameCounter();
        const Clock::time_point t = Clock::now();
        if (now != counter) {
            counter = now;
            lastNew = t;
        }
        maxGapMs = std::max(maxGapMs, std::chrono::duration<double, std::milli>(t - lastNew).count());
    }
    worker.join();
    return error;
}

void inactiveCheck(const char *phase, const QVariantMap &group, CaptureDevices &devices, const ClaimPrinter &claim)
{
    const QVariantList inactive = group.value(QStringLiteral("inactive")).toList();
    if (inactive.isEmpty()) {
        qInfo("[selftest] deckproftest: %s no sub-device is switched off", phase);
        return;
    }
    const QString key = QStringLiteral("decklink://%1").arg(inactive.first().toInt());
    const bool value = devices.deckStatusAll().value(key).toMap().value(QStringLiteral("inactive")).toBool();
    qInfo("[selftest] deckproftest: %s %s inactive=%d", phase, qUtf8Printable(key), value ? 1 : 0);
    claim(value, QStringLiteral("a sub-device the profile switched off is reported as inactive, not as opening"));
}

} // namespace

int zmRunDeckProfTest()
{
    const QVariantList groups = listDeckLinkProfiles();
    for (const QVariant &g : groups) {
        const QVariantMap group = g.toMap();
        QStringList options;
        for (const QVariant &o : group.value(QStringLiteral("options")).toList())
            options.append(o.toMap().value(QStringLiteral("id")).toString());
        qInfo("[selftest] deckproftest group %s (%s): members %s, active %s, options %s",
              qUtf8Printable(group.value(QStringLiteral("group")).toString()),
              qUtf8Printable(group.value(QStringLiteral("card")).toString()),
              qUtf8Printable(texts(group.value(QStringLiteral("members")).toList()).join(QLatin1Char(','))),
              qUtf8Printable(group.value(QStringLiteral("active")).toString()),
              qUtf8Printable(options.join(QLatin1Char(','))));
    }
    if (groups.size() < 2) {
        sayDeviceTestEnding(QByteArray("[selftest] DECKPROFTEST SKIP: need a card with two profile groups (found ") +
                            QByteArray::number(int(groups.size())) + ")");
        return 0;
    }
    CaptureDevices devices;
    const QVariantMap first = devices.deckStatusAll();
    for (const QString &key : first.keys())
        devices.deckDetect(key.mid(11).toInt());
    sleepMs(200);
    for (int i = 0; i < 60; ++i) {
        const QVariantMap now = devices.deckStatusAll();
        bool probing = false;
        for (const QString &key : first.keys())
            probing = probing || now.value(key).toMap().value(QStringLiteral("probing")).toBool();
        if (!probing)
            break;
        sleepMs(100);
    }
    const QVariantMap status = devices.deckStatusAll();
    int camera = -1;
    for (const QString &key : status.keys())
        if (status.value(key).toMap().value(QStringLiteral("signal")).toBool()) {
            camera = key.mid(11).toInt();
            break;
        }
    if (camera < 0) {
        sayDeviceTestEnding("[selftest] DECKPROFTEST SKIP: no SDI input has signal - put a camera on any input");
        return 0;
    }
    const QVariantMap cameraGroup = groupHolding(groups, camera);
    QVariantMap other;
    for (const QVariant &g : groups)
        if (!g.toMap().value(QStringLiteral("members")).toList().contains(camera)) {
            other = g.toMap();
            break;
        }
    const int switched = other.value(QStringLiteral("members")).toList().value(0).toInt();
    const QString starting = other.value(QStringLiteral("active")).toString();
    QString target;
    for (const QVariant &o : other.value(QStringLiteral("options")).toList()) {
        const QString id = o.toMap().value(QStringLiteral("id")).toString();
        if (id != starting) {
            target = id;
            break;
        }
    }
    qInfo("[selftest] deckproftest camera on decklink://%d (group %s); switching group %s: %s -> %s -> back", camera,
          qUtf8Printable(cameraGroup.value(QStringLiteral("group")).toString()),
          qUtf8Printable(other.value(QStringLiteral("group")).toString()), qUtf8Printable(starting),
          qUtf8Printable(target));
    if (target.isEmpty()) {
        sayDeviceTestEnding("[selftest] DECKPROFTEST SKIP: the other group has one profile only");
        return 0;
    }
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] deckproftest %s: %s", failures);
    DeckLinkSource cameraSource(camera);
    DeckLinkSource heldSource(switched);
    bool frames = false;
    for (int i = 0; i < 300 && !frames; ++i) {
        int w = 0, h = 0, seq = 0;
        frames = cameraSource.latestFrameInfo(w, h, seq) && seq > 2;
        if (!frames)
            sleepMs(20);
    }
    claim(frames, QStringLiteral("SETUP: the camera delivers frames before the switch"));
    bool held = false;
    for (int i = 0; i < 150 && !held; ++i) {
        held = heldSource.isEnabled();
        if (!held)
            sleepMs(20);
    }
    claim(held, QStringLiteral("SETUP: ZOMO holds an input of the half being switched"));

    double gap = 0;
    QString error = switchWatched(switched, target, cameraSource, gap);
    QVariantMap after = groupHolding(listDeckLinkProfiles(), switched);
    qInfo("[selftest] deckproftest -> %s: err='%s' active=%s camera max gap %.0f ms", qUtf8Printable(target),
          qUtf8Printable(error), qUtf8Printable(after.value(QStringLiteral("active")).toString()), gap);
    claim(error.isEmpty() && after.value(QStringLiteral("active")).toString() == target,
          QStringLiteral("the profile switch succeeds and the card reports the new profile active"));
    claim(gap < 200, QStringLiteral("the camera on the OTHER half keeps delivering frames (no pause over 200 ms)"));
    inactiveCheck("after the switch", after, devices, claim);

    error = switchWatched(switched, starting, cameraSource, gap);
    after = groupHolding(listDeckLinkProfiles(), switched);
    qInfo("[selftest] deckproftest back -> %s: err='%s' active=%s camera max gap %.0f ms", qUtf8Printable(starting),
          qUtf8Printable(error), qUtf8Printable(after.value(QStringLiteral("active")).toString()), gap);
    claim(error.isEmpty() && after.value(QStringLiteral("active")).toString() == starting,
          QStringLiteral("and back: the card is left in the profile it was found in"));
    claim(gap < 200, QStringLiteral("the camera keeps flowing on the way back too"));
    inactiveCheck("after switching back", after, devices, claim);

    if (!isDeckLinkDeviceInactive(switched)) {
        bool reopened = false;
        for (int i = 0; i < 250 && !reopened; ++i) {
            std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(20));
            reopened = heldSource.isEnabled();
        }
        claim(reopened, QStringLiteral("the input ZOMO held on the switched half opens again by itself"));
    }
    sayDeviceTestEnding(QByteArray("[selftest] DECKPROFTEST ") + verdictWord(failures) + " (" +
                        QByteArray::number(failures) + " failures)");
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunDeckProfTest);
