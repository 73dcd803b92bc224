#include "devices/capturedevicelist.h"

#include "devices/captureformats.h"
#include "platform/aja/ajaapi.h"
#include "platform/capture/captureapi.h"
#include "platform/decklink/decklinkapi.h"

#include <QDebug>
#include <QElapsedTimer>

namespace {

QVariantMap row(const QString &name, const QString &id)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("id"), id}};
}

} // namespace

bool isDeckLinkNamed(const QString &name)
{
    return name.startsWith(QLatin1String("Blackmagic"), Qt::CaseInsensitive) ||
           name.contains(QLatin1String("DeckLink"), Qt::CaseInsensitive);
}

int listDeckLinkInputs(QVariantList &list)
{
    std::vector<std::shared_ptr<DeckLinkDevice>> devices;
    if (!deckLinkApi()->devices(devices)) {
        qInfo() << "[devices] DeckLink: iterator unavailable (drivers not installed?)";
        return 0;
    }
    int appended = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        const bool hasInput = devices[i]->input() != nullptr;
        QString name = QStringLiteral("DeckLink");
        QString given;
        if (devices[i]->displayName(given) && !given.isEmpty())
            name = given;
        if (!hasInput)
            continue;
        list.append(row(name + QStringLiteral("  [DeckLink]"), QStringLiteral("decklink://%1").arg(i)));
        ++appended;
        qInfo().noquote() << "[devices] DeckLink #" << i << name;
    }
    return appended;
}

void appendAjaInputRows(QVariantList &list)
{
    const std::shared_ptr<AjaApi> api = ajaApi();
    const int count = api->deviceCount();
    int listed = 0;
    for (int position = 0; position < count; ++position) {
        std::unique_ptr<AjaCard> card = api->open(position);
        if (!card)
            continue;
        if (card->canCapture()) {
            const QString name = card->displayName();
            list.append(row(name + QStringLiteral("  [AJA]"), QStringLiteral("aja://%1").arg(listed)));
            qInfo().noquote() << "[devices] AJA #" << listed << QLatin1Char('"') + name + QLatin1Char('"');
            ++listed;
        }
        card->close();
    }
}

QVariantList listCaptureInputs()
{
    QElapsedTimer started;
    started.start();
    QVariantList list;
    const int deckLinkEntries = listDeckLinkInputs(list);
    appendAjaInputRows(list);
    QList<CaptureDeviceEntry> devices;
    if (!captureApi()->enumerate(devices)) {
        qWarning() << "[devices] CreateClassEnumerator: no devices in category";
    } else {
        int n = 0;
        for (const CaptureDeviceEntry &d : devices) {
            ++n;
            QString name = d.name;
            QString id = d.path;
            if (d.readError != 0)
                qWarning().noquote() << "[devices] #" << n << "BindToStorage failed" << Qt::hex << d.readError;
            if (name.isEmpty()) {
                name = d.node;
                if (id.isEmpty())
                    id = d.node;
            }
            if (id.isEmpty())
                id = name;
            qInfo().noquote() << "[devices] #" << n << "name:" << name << " id:" << id;
            const bool deckLinkNamed = isDeckLinkNamed(name);
            if (name.isEmpty() || CaptureFormats::hideWdmTwin(deckLinkNamed, deckLinkEntries))
                continue;
            list.append(row(deckLinkNamed ? name + QStringLiteral("  [WDM]") : name, QStringLiteral("capture://") + id));
        }
        qInfo().noquote() << "[devices] total monikers:" << n << " returned:" << list.size();
    }
    qInfo("[devices] enumerated %d input(s) in %lld ms", int(list.size()), (long long)started.elapsed());
    return list;
}
