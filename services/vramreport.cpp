#include "services/vramreport.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>

namespace
{

constexpr int kLogStepMb = 512;
constexpr qint64 kLogIntervalMs = 10000;

const QHash<QByteArray, QString> &tagLabels()
{
    // Built once, on first use, from whichever thread asks first.
    static const QHash<QByteArray, QString> labels{
        {"compositorengine", QStringLiteral("air (compositor)")},
        {"engineview", QStringLiteral("EDIT preview")},
        {"isfruntime", QStringLiteral("ISF effects")},
        {"fxhistory", QStringLiteral("frame history (trails/echo)")},
        {"outputpresenter", QStringLiteral("outputs")},
        {"compshare", QStringLiteral("shared mix")},
        {"zmpersonmatte", QStringLiteral("person matte")},
        {"remotepreview", QStringLiteral("remote preview")},
        {"snapshot", QStringLiteral("snapshots")},
        {"particlefx", QStringLiteral("particles")},
        {"ajaout", QStringLiteral("AJA output copy")},
        {"decklinkout", QStringLiteral("SDI output copy")},
        {"ndiout", QStringLiteral("NDI output copy")},
        {"pixelout", QStringLiteral("pixel-map copy")},
    };
    return labels;
}

} // namespace

QString vramTagLabel(const VramAllocation &row)
{
    const QHash<QByteArray, QString> &labels = tagLabels();
    const auto it = labels.constFind(row.tag);
    return it != labels.constEnd() ? *it : QString::fromUtf8(row.tag);
}

VramReport::Update VramReport::update(const QList<VramAllocation> &rows, qint64 totalBytes,
                                      qint64 nowMs)
{
    Update u;
    QStringList parts;
    for (const VramAllocation &row : rows) {
        const QString label = vramTagLabel(row);
        const int mb = vramMb(row.bytes);
        u.breakdown.append(QVariantMap{{QStringLiteral("kind"), label},
                                       {QStringLiteral("mb"), mb},
                                       {QStringLiteral("n"), row.objects}});
        if (mb > 0)
            parts << QStringLiteral("%1 %2").arg(label, QString::number(mb));
    }
    u.totalMb = vramMb(totalBytes);

    const bool moved = m_lastLoggedMb < 0 || std::abs(u.totalMb - m_lastLoggedMb) >= kLogStepMb;
    if (moved && nowMs - m_lastLogMs >= kLogIntervalMs) {
        u.logLine = QStringLiteral("[vram] ZOMO holds %1 MB on the GPU: %2")
                        .arg(QString::number(u.totalMb), parts.join(QStringLiteral(" \u00b7 ")));
        m_lastLoggedMb = u.totalMb;
        m_lastLogMs = nowMs;
    }
    return u;
}
