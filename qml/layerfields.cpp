#include "qml/layerfields.h"

#include "qml/cueschema.h"

#include <QHash>

namespace layerfields
{

const QStringList &clipVisFields()
{
    static const QStringList keys{
        QStringLiteral("px"),    QStringLiteral("py"),      QStringLiteral("sx"),      QStringLiteral("sy"),
        QStringLiteral("rot"),   QStringLiteral("anchorX"), QStringLiteral("anchorY"), QStringLiteral("link"),
        QStringLiteral("op"),    QStringLiteral("blend"),   QStringLiteral("cropL"),   QStringLiteral("cropT"),
        QStringLiteral("cropR"), QStringLiteral("cropB"),   QStringLiteral("feaOn"),   QStringLiteral("feaL"),
        QStringLiteral("feaT"),  QStringLiteral("feaR"),    QStringLiteral("feaB"),    QStringLiteral("cpOn"),
        QStringLiteral("cp0x"),  QStringLiteral("cp0y"),    QStringLiteral("cp1x"),    QStringLiteral("cp1y"),
        QStringLiteral("cp2x"),  QStringLiteral("cp2y"),    QStringLiteral("cp3x"),    QStringLiteral("cp3y"),
        QStringLiteral("keys"),  QStringLiteral("fx"),      QStringLiteral("fxOn"),    QStringLiteral("volume"),
        QStringLiteral("audioOn")};
    return keys;
}

const QStringList &clipFields()
{
    static const QStringList keys = [] {
        QStringList k{QStringLiteral("src"),      QStringLiteral("clipName"), QStringLiteral("start"),
                      QStringLiteral("len"),      QStringLiteral("sourceIn"), QStringLiteral("speed"),
                      QStringLiteral("loop"),     QStringLiteral("fadeIn"),   QStringLiteral("fadeOut"),
                      QStringLiteral("audioSrc"), QStringLiteral("aStart"),   QStringLiteral("aLen"),
                      QStringLiteral("aSourceIn")};
        k += clipVisFields();
        return k;
    }();
    return keys;
}

QVariant defaultOf(const QString &key)
{
    static const QHash<QString, QVariant> defaults = [] {
        QHash<QString, QVariant> d;
        for (const CueSchema::Field &f : CueSchema::layerFields())
            d.insert(f.name, f.d.toVariant());
        return d;
    }();
    return defaults.value(key);
}

} // namespace layerfields
