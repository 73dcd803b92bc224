#include "devices/decklinkcards.h"

#include "devices/deckmodetext.h"
#include "media/decklinktables.h"
#include "media/liveclock.h"
#include "platform/decklink/decklinkapi.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr int kProbeSlots = 16;

struct ProbeRecord {
    bool done = false;
    bool probing = false;
    bool signal = false;
    QString mode;
    int64_t startedMs = 0;
};

std::mutex g_probeMutex;
std::array<ProbeRecord, kProbeSlots> g_probes;

std::mutex g_jobMutex;
QVariantMap g_job;
std::atomic<bool> g_jobBusy{false};

std::atomic<int> g_statusCalls{0};

// Detached threads sleep on the live clock; they never stop early.
const std::atomic<bool> &keepRunning()
{
    static const std::atomic<bool> on{true};
    return on;
}

void sleepOnLiveClock(int ms)
{
    liveClock()->sleepMs(ms, keepRunning());
}

// Probe times are measured on the live clock, which does not jump with the wall clock.
int64_t wallMs()
{
    return liveClock()->nowMs();
}

QString modeTextOf(DeckLinkInput &input, int64_t code)
{
    for (const DeckLinkDisplayMode &m : input.displayModes())
        if (int64_t(m.code) == code)
            return deckModeText(m);
    return {};
}

} // namespace

std::shared_ptr<DeckLinkDevice> deckLinkByIndex(int n)
{
    std::vector<std::shared_ptr<DeckLinkDevice>> devices;
    if (n < 0 || !deckLinkApi()->devices(devices) || n >= int(devices.size()))
        return nullptr;
    return devices[size_t(n)];
}

int64_t deckIntAttribute(DeckLinkDevice *device, uint32_t code, int64_t fallback)
{
    int64_t value = 0;
    return device && device->intAttribute(code, value) ? value : fallback;
}

QVariantMap deckStatusAll()
{
    QElapsedTimer started;
    started.start();
    QVariantMap result;
    std::vector<std::shared_ptr<DeckLinkDevice>> devices;
    if (!deckLinkApi()->devices(devices))
        return result;
    const int64_t now = wallMs();
    for (size_t i = 0; i < devices.size(); ++i) {
        const int n = int(i);
        DeckLinkDevice &device = *devices[i];
        std::shared_ptr<DeckLinkInput> input = device.input();
        if (!input)
            continue;
        bool signal = false;
        QString mode;
        const bool inactive = uint32_t(deckIntAttribute(&device, kDeckDuplexMode, 0)) == kDeckDuplexInactive;
        const bool open = deckInputInUse(n);
        bool locked = false;
        if (device.statusFlag(kDeckSignalLocked, locked)) {
            signal = locked;
            int64_t code = 0;
            if (locked && device.statusInt(kDeckCurrentInputMode, code) && code != 0)
                mode = modeTextOf(*input, code);
        }
        QVariantMap status;
        if (!open && n < kProbeSlots) {
            std::lock_guard lock(g_probeMutex);
            const ProbeRecord &p = g_probes[size_t(n)];
            if (p.probing) {
                status.insert(QStringLiteral("probing"), true);
            } else if (p.done && now - p.startedMs < 60000) {
                signal = p.signal;
                mode = p.mode;
                status.insert(QStringLiteral("probed"), true);
            }
        }
        status.insert(QStringLiteral("signal"), signal);
        status.insert(QStringLiteral("mode"), mode);
        status.insert(QStringLiteral("inactive"), inactive);
        status.insert(QStringLiteral("open"), open);
        result.insert(QStringLiteral("decklink://%1").arg(n), status);
    }
    if (g_statusCalls.fetch_add(1) < 3)
        qInfo("[devices] DeckLink status: %d input(s) in %lld ms", int(result.size()), (long long)started.elapsed());
    return result;
}

void deckDetect(int index)
{
    if (index < 0 || index >= kProbeSlots || deckInputInUse(index))
        return;
    {
        std::lock_guard lock(g_probeMutex);
        ProbeRecord &p = g_probes[size_t(index)];
        if (p.probing)
            return;
        p = ProbeRecord();
        p.probing = true;
    }
    std::thread(probeDeckLinkInput, index).detach();
}

void probeDeckLinkInput(int index)
{
    bool signal = false;
    QString mode;
    const int64_t start = wallMs();
    std::shared_ptr<DeckLinkDevice> device = deckLinkByIndex(index);
    std::shared_ptr<DeckLinkInput> input = device ? device->input() : nullptr;
    if (input && device->hasStatus()) {
        if (input->enableVideoInput(kDeckMode1080i50, kDeckPixelFormat2vuy, kDeckEnableFormatDetection) == kDeckOk &&
            input->startStreams() == kDeckOk) {
            for (int i = 0; i < 30; ++i) {
                sleepOnLiveClock(50);
                bool locked = false;
                if (device->statusFlag(kDeckSignalLocked, locked) && locked) {
                    signal = true;
                    break;
                }
            }
            int64_t code = 0;
            if (signal && device->statusInt(kDeckCurrentInputMode, code) && code != 0)
                mode = modeTextOf(*input, code);
            input->stopStreams();
            input->disableVideoInput();
        }
    }
    input.reset();
    device.reset();
    qInfo("[devices] probe input %d: %s%s", index, signal ? "signal " : "no signal", qUtf8Printable(mode));
    std::lock_guard lock(g_probeMutex);
    ProbeRecord &p = g_probes[size_t(index)];
    p.done = true;
    p.probing = false;
    p.signal = signal;
    p.mode = mode;
    p.startedMs = start;
}

QList<int> deckLinkCardMembers(int n)
{
    std::vector<std::shared_ptr<DeckLinkDevice>> devices;
    if (!deckLinkApi()->devices(devices))
        return {n};
    std::vector<int64_t> toids;
    for (const auto &d : devices)
        toids.push_back(deckIntAttribute(d.get(), kDeckTopologicalId, -1));
    QList<int> members{n};
    if (n >= 0 && n < int(devices.size())) {
        if (std::shared_ptr<DeckLinkProfileManager> manager = devices[size_t(n)]->profileManager()) {
            for (const auto &profile : manager->profiles()) {
                if (!profile->isActive())
                    continue;
                for (const auto &peer : profile->peers()) {
                    std::shared_ptr<DeckLinkDevice> peerDevice = peer->device();
                    const int64_t toid = deckIntAttribute(peerDevice.get(), kDeckTopologicalId, -2);
                    const auto found = std::find(toids.begin(), toids.end(), toid);
                    if (found != toids.end()) {
                        const int m = int(found - toids.begin());
                        if (!members.contains(m))
                            members.append(m);
                    }
                }
            }
        }
    }
    std::sort(members.begin(), members.end());
    return members;
}

QVariantList listDeckLinkProfiles()
{
    std::vector<std::shared_ptr<DeckLinkDevice>> devices;
    if (!deckLinkApi()->devices(devices))
        return {};
    std::map<int, int> groupOf;
    std::map<int, QVariantMap> groups;
    QList<int> order;
    for (size_t i = 0; i < devices.size(); ++i) {
        const int n = int(i);
        DeckLinkDevice &device = *devices[i];
        std::shared_ptr<DeckLinkProfileManager> manager = device.profileManager();
        if (!manager)
            continue;
        if (!groupOf.count(n)) {
            const QList<int> members = deckLinkCardMembers(n);
            for (int m : members)
                groupOf[m] = members.first();
        }
        const int g = groupOf[n];
        if (!groups.count(g)) {
            QVariantMap group;
            QString model;
            if (device.modelName(model) && !model.isEmpty())
                group.insert(QStringLiteral("card"), model);
            group.insert(QStringLiteral("group"), QString::number(g));
            QVariantList options;
            for (const auto &profile : manager->profiles()) {
                int64_t id = 0;
                const QString code = profile->intAttribute(kDeckProfileId, id) ? fourccText(uint32_t(id)) : QString();
                options.append(QVariantMap{{QStringLiteral("id"), code}, {QStringLiteral("label"), profileLabel(code)}});
                if (profile->isActive())
                    group.insert(QStringLiteral("active"), code);
            }
            group.insert(QStringLiteral("options"), options);
            group.insert(QStringLiteral("members"), QVariantList());
            group.insert(QStringLiteral("names"), QVariantList());
            groups[g] = group;
            order.append(g);
        }
        QVariantMap &group = groups[g];
        QVariantList members = group.value(QStringLiteral("members")).toList();
        members.append(n);
        group.insert(QStringLiteral("members"), members);
        QString name;
        if (!device.displayName(name) || name.isEmpty())
            name = QStringLiteral("decklink://%1").arg(n);
        QVariantList names = group.value(QStringLiteral("names")).toList();
        names.append(name);
        group.insert(QStringLiteral("names"), names);
        if (uint32_t(deckIntAttribute(&device, kDeckDuplexMode, 0)) == kDeckDuplexInactive) {
            QVariantList inactive = group.value(QStringLiteral("inactive")).toList();
            inactive.append(n);
            group.insert(QStringLiteral("inactive"), inactive);
        }
    }
    QVariantList out;
    for (int g : order)
        out.append(groups[g]);
    return out;
}

QString switchDeckLinkProfile(int n, const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    uint32_t code = 0;
    for (char c : bytes)
        code = code << 8 | uint8_t(c);
    if (text.size() != 4 || code == 0)
        return QStringLiteral("unknown profile '%1'").arg(text);
    std::shared_ptr<DeckLinkDevice> device = deckLinkByIndex(n);
    if (!device)
        return QStringLiteral("no DeckLink device %1").arg(n);
    std::shared_ptr<DeckLinkProfileManager> manager = device->profileManager();
    if (!manager)
        return QStringLiteral("this card has only one profile");
    std::shared_ptr<DeckLinkProfile> profile = manager->profile(code);
    if (!profile)
        return QStringLiteral("the card does not offer profile %1").arg(text);
    if (profile->isActive())
        return {};
    const QList<int> members = deckLinkCardMembers(n);
    for (int m : members)
        setDeckInputRelease(m, true);
    auto allLetGo = [&members] {
        return std::all_of(members.begin(), members.end(), [](int m) { return deckInputOpenCount(m) <= 0; });
    };
    QString error;
    bool released = allLetGo();
    for (int waited = 0; !released && waited < 3000; waited += 20) {
        sleepOnLiveClock(20);
        released = allLetGo();
    }
    if (!released) {
        error = QStringLiteral("the inputs of this card half did not let go in 3 s");
    } else {
        const int32_t result = profile->setActive();
        if (result != kDeckOk) {
            error = QStringLiteral("the card refused the profile (0x%1) - is another program using it?")
                        .arg(uint32_t(result), 8, 16, QLatin1Char('0'));
        } else {
            bool active = profile->isActive();
            for (int waited = 0; !active && waited < 5000; waited += 50) {
                sleepOnLiveClock(50);
                active = profile->isActive();
            }
            if (!active)
                error = QStringLiteral("the card did not switch within 5 s");
        }
    }
    for (int m : members)
        setDeckInputRelease(m, false);
    QStringList joined;
    for (int m : members)
        joined.append(QString::number(m));
    qInfo("[deckprofile] device %d (with %s) -> %s: %s", n, qUtf8Printable(joined.join(QLatin1Char(','))),
          qUtf8Printable(text), error.isEmpty() ? "OK" : qUtf8Printable(error));
    return error;
}

void startDeckProfileJob(int deviceIndex, const QString &code)
{
    if (g_jobBusy.exchange(true))
        return;
    {
        std::lock_guard lock(g_jobMutex);
        g_job = {{QStringLiteral("busy"), true},
                 {QStringLiteral("ok"), false},
                 {QStringLiteral("msg"), QString()},
                 {QStringLiteral("device"), deviceIndex}};
    }
    std::thread([deviceIndex, code] {
        const QString msg = switchDeckLinkProfile(deviceIndex, code);
        // The record and the busy flag change together: whoever reads "busy" false may start
        // the next job at once.
        std::lock_guard lock(g_jobMutex);
        g_job = {{QStringLiteral("busy"), false},
                 {QStringLiteral("ok"), msg.isEmpty()},
                 {QStringLiteral("msg"), msg},
                 {QStringLiteral("device"), deviceIndex}};
        g_jobBusy = false;
    }).detach();
}

QVariantMap deckProfileJob()
{
    std::lock_guard lock(g_jobMutex);
    QVariantMap job = g_job;
    if (!job.contains(QStringLiteral("busy")))
        job.insert(QStringLiteral("busy"), false);
    return job;
}

bool isDeckLinkDeviceInactive(int n)
{
    std::shared_ptr<DeckLinkDevice> device = deckLinkByIndex(n);
    return device && uint32_t(deckIntAttribute(device.get(), kDeckDuplexMode, 0)) == kDeckDuplexInactive;
}
