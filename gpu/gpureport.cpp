#include "gpu/gpureport.h"

#include "gpu/devicechoice.h"
#include "gpu/gpufindings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr quint64 kMiB = 1048576;

QMutex g_reportMutex;
QString g_report;

} // namespace

QString gpuReportJson(const GpuInventory &inv, const QStringList &findings)
{
    QJsonArray adapters;
    for (int i = 0; i < inv.adapters.size(); ++i) {
        const GpuAdapterInfo &a = inv.adapters[i];
        adapters.append(QJsonObject{
            {QStringLiteral("name"), a.name},
            {QStringLiteral("vramMB"), qint64(a.vramBytes / kMiB)},
            {QStringLiteral("driver"), a.driver},
            {QStringLiteral("software"), a.software},
            {QStringLiteral("ours"), i == inv.ours},
            {QStringLiteral("luid"), QString::number(a.luid)},
        });
    }
    const QJsonObject report{
        {QStringLiteral("adapters"), adapters},
        {QStringLiteral("chosenLuid"), QString::number(chosenRenderLuid())},
        {QStringLiteral("featureLevel"), inv.featureLevel},
        {QStringLiteral("screens"), qint64(inv.screens.size())},
        {QStringLiteral("findings"), QJsonArray::fromStringList(findings)},
        {QStringLiteral("systemFindings"), QJsonArray::fromStringList(gpuSystemFindings(inv))},
    };
    return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

QString gpuSummaryText(const GpuInventory &inv, const QStringList &findings)
{
    QStringList parts;
    for (int i = 0; i < inv.adapters.size(); ++i) {
        const GpuAdapterInfo &a = inv.adapters[i];
        parts << QStringLiteral("%1%2 %3 MB%4%5")
                     .arg(i == inv.ours ? QStringLiteral("[ours] ") : QString(), a.name,
                          QString::number(a.vramBytes / kMiB),
                          a.driver.isEmpty() ? QString() : QStringLiteral(" drv ") + a.driver,
                          a.software ? QStringLiteral(" SOFTWARE") : QString());
    }
    QString line = QStringLiteral("[gpu] %1 \u00b7 FL %2 \u00b7 %3 screen(s)")
                       .arg(parts.join(QStringLiteral(" | ")),
                            inv.featureLevel.isEmpty() ? QStringLiteral("?") : inv.featureLevel,
                            QString::number(inv.screens.size()));
    if (!findings.isEmpty())
        line += QStringLiteral("  \u26a0 ") + findings.join(QStringLiteral("; "));
    return line;
}

void logGpuSummary(const GpuInventory &inventory, const QStringList &findings)
{
    const QString line = gpuSummaryText(inventory, findings);
    if (findings.isEmpty())
        qInfo("%s", qUtf8Printable(line));
    else
        qWarning("%s", qUtf8Printable(line));
}

void setGpuReport(const QString &report)
{
    const QMutexLocker lock(&g_reportMutex);
    g_report = report;
}

QString cachedGpuReport()
{
    const QMutexLocker lock(&g_reportMutex);
    return g_report;
}
