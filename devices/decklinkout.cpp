#include "devices/decklinkout.h"

#include "devices/decklinkoutworker.h"
#include "platform/decklink/decklinkapi.h"

#include <QVariantMap>

ZM_QML_TYPE(DeckLinkOut);

DeckLinkOut::DeckLinkOut(QObject *parent)
    : QObject(parent), m_state(std::make_shared<OutputServiceState>()),
      m_problems(this, [this] { emit problemsChanged(); }),
      m_workers({"sdiout", kHoldMs, true, false}, &m_problems,
                [state = m_state](SdiWorker &w) { deckLinkOutWorker(w, *state); })
{
}

DeckLinkOut::~DeckLinkOut() = default;

void DeckLinkOut::setOut(int i, bool on, int dev, int w, int h, int fps)
{
    m_workers.setOut(i, on, dev, w, h, fps);
}

void DeckLinkOut::stopFrom(int firstIdx)
{
    m_workers.stopFrom(firstIdx);
}

void DeckLinkOut::setClocksForTest(SdiWorkers::WallClock wall, OutputSlotLoop::Clock steady)
{
    m_workers.setClockForTest(std::move(wall));
    m_state->setClock(std::move(steady));
}

QVariantList DeckLinkOut::listOutputs()
{
    QVariantList list;
    std::vector<std::shared_ptr<DeckLinkDevice>> devices;
    // Without a driver there is no iterator: an empty list, and nothing logged.
    if (!deckLinkApi()->devices(devices))
        return list;
    int id = 0;
    for (int n = 0; n < int(devices.size()); ++n) {
        DeckLinkDevice &device = *devices[size_t(n)];
        const bool in = device.input() != nullptr;
        const bool out = device.output() != nullptr;
        QString name;
        if (!device.displayName(name))
            name = QStringLiteral("DeckLink %1").arg(n);
        QString model;
        if (!device.modelName(model))
            model.clear();
        int64_t sub = -1;
        int64_t pid = -1;
        if (!device.intAttribute(kDeckSubDeviceIndex, sub))
            sub = -1;
        if (!device.intAttribute(kDeckPersistentId, pid))
            pid = -1;
        qInfo("%s",
              qUtf8Printable(
                  QStringLiteral("[decklink] #%1 sub=%2 pid=%3 in=%4 out=%5 name='%6' model='%7'")
                      .arg(n)
                      .arg(sub)
                      .arg(pid)
                      .arg(in ? 1 : 0)
                      .arg(out ? 1 : 0)
                      .arg(name, model)));
        if (out)
            list.append(QVariantMap{{QStringLiteral("name"), name + QStringLiteral(" [SDI]")},
                                    {QStringLiteral("id"), id++}});
    }
    return list;
}
