#include "gpu/gpufindings.h"

namespace {

constexpr quint64 kMiB = 1048576;

// "10_1" -> 1001; a missing or non-numeric part counts 0, so "9_3" compares below "11_0".
int featureLevelNumber(const QString &level)
{
    const QStringList parts = level.split(QLatin1Char('_'));
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    return major * 100 + minor;
}

} // namespace

QList<GpuFinding> collectGpuFindings(const GpuInventory &inv)
{
    QList<GpuFinding> out;
    const int count = int(inv.adapters.size());
    if (count == 0) {
        out.append({QStringLiteral("no video adapter reported at all"), false});
        return out;
    }
    if (inv.ours < 0 || inv.ours >= count) {
        out.append({QStringLiteral("could not tell which adapter this app renders on"), false});
        return out;
    }

    const GpuAdapterInfo &r = inv.adapters[inv.ours];
    if (r.software)
        out.append({QStringLiteral("we render on a SOFTWARE adapter (%1) - there is no GPU "
                                   "acceleration at all")
                        .arg(r.name),
                    false});

    if (!inv.featureLevel.isEmpty() && featureLevelNumber(inv.featureLevel) < 1100)
        out.append({QStringLiteral("Direct3D feature level is %1, below the 11_0 this app is "
                                   "built for")
                        .arg(inv.featureLevel),
                    false});

    QStringList elsewhere;
    int firstOther = -1;
    for (const GpuScreenInfo &s : inv.screens) {
        if (s.adapterIndex < 0 || s.adapterIndex == inv.ours)
            continue;
        if (firstOther < 0)
            firstOther = s.adapterIndex;
        elsewhere << s.name;
    }
    if (!elsewhere.isEmpty()) {
        const QString other = firstOther < count ? inv.adapters[firstOther].name
                                                 : QStringLiteral("another adapter");
        out.append({QStringLiteral("we render on %1, but %2 screen(s) are driven by %3 (%4) - "
                                   "every frame crosses the bus, and nothing reports an error")
                        .arg(r.name, QString::number(elsewhere.size()), other,
                             elsewhere.join(QStringLiteral(", "))),
                    true});
    }

    int bigger = -1;
    for (int i = 0; i < count; ++i) {
        const GpuAdapterInfo &a = inv.adapters[i];
        if (i == inv.ours || a.software || a.vramBytes <= r.vramBytes)
            continue;
        if (bigger < 0 || a.vramBytes > inv.adapters[bigger].vramBytes)
            bigger = i;
    }
    if (bigger >= 0) {
        const GpuAdapterInfo &b = inv.adapters[bigger];
        out.append({QStringLiteral("a bigger GPU is present: %1 (%2 MB) while we render on %3 "
                                   "(%4 MB)")
                        .arg(b.name, QString::number(b.vramBytes / kMiB), r.name,
                             QString::number(r.vramBytes / kMiB)),
                    true});
    }
    return out;
}

QStringList gpuFindings(const GpuInventory &inventory)
{
    QStringList texts;
    for (const GpuFinding &f : collectGpuFindings(inventory))
        texts << f.text;
    return texts;
}

QStringList gpuSystemFindings(const GpuInventory &inventory)
{
    QStringList texts;
    for (const GpuFinding &f : collectGpuFindings(inventory))
        if (!f.twoCardFact)
            texts << f.text;
    return texts;
}
