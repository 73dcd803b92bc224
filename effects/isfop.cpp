#include "effects/isfop.h"

#include "effects/effectparams.h"
#include "effects/isfshaderlookup.h"

#include <QColor>
#include <QVariantMap>

namespace
{

QString str(const QVariantMap &m, const char *key)
{
    return m.value(QLatin1String(key)).toString();
}

} // namespace

bool buildIsfOp(const EffectEntry &entry, double t, EffectOp &out)
{
    if (!entry.type.startsWith(QLatin1String("isf:")))
        return false;
    const IsfShaderLookup *library = IsfShaderLookup::current();
    if (!library)
        return false;
    const int index = library->indexOfKey(entry.type.mid(4));
    const QVariantList catalog = library->catalog();
    if (index < 0 || index >= catalog.size())
        return false;
    const QVariantList params = catalog[index].toMap().value(QStringLiteral("params")).toList();

    EffectOpColumns cols;
    int n = 0;
    for (qsizetype i = 0; n < 14 && i < params.size(); ++n) {
        const QVariantMap p = params[i].toMap();
        const QString key = str(p, "key");
        const QString type = str(p, "type");
        if (type == QLatin1String("color")) {
            const QColor c(paramColour(entry, key));
            const QColor v = c.isValid() ? c : QColor(Qt::black);
            cols << float(v.redF()) << float(v.greenF()) << float(v.blueF()) << float(v.alphaF());
            ++i;
        } else if (type == QLatin1String("select")) {
            const QStringList options = p.value(QStringLiteral("options")).toStringList();
            const QVariantList values = p.value(QStringLiteral("values")).toList();
            qsizetype at = options.indexOf(paramText(entry, key));
            if (at < 0)
                at = 0;
            const double value = at < values.size() ? values[at].toDouble() : double(at);
            cols << value << 0.0 << 0.0 << 0.0;
            ++i;
        } else if (type == QLatin1String("bool")) {
            cols << (paramFlag(entry, key) ? 1.0 : 0.0) << 0.0 << 0.0 << 0.0;
            ++i;
        } else if (str(p, "pair") == QLatin1String("x") && i + 1 < params.size() &&
                   str(params[i + 1].toMap(), "pair") == QLatin1String("y")) {
            const QString yKey = str(params[i + 1].toMap(), "key");
            cols << paramNumber(entry, t, key) / 100.0 << paramNumber(entry, t, yKey) / 100.0 << 0.0
                 << 0.0;
            i += 2;
        } else {
            cols << paramNumber(entry, t, key) << 0.0 << 0.0 << 0.0;
            ++i;
        }
    }
    out = makeEffectOp(EffectOpCode::Isf, index, n, 0.0, cols);
    return true;
}
