#include "qml/layerfields.h"

#include <QHash>

#include <cmath>

namespace layerfields
{

const QList<Field> &fields()
{
    static const QList<Field> table{
        {QStringLiteral("name"), QVariant(QStringLiteral("LAYER 1")), SaveRule::IfMissing},
        {QStringLiteral("src"), QVariant(QString()), SaveRule::Falsy},
        {QStringLiteral("clipName"), QVariant(QString()), SaveRule::Falsy},
        {QStringLiteral("start"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("len"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("col"), QVariant(QStringLiteral("#2f6fb0")), SaveRule::Falsy},
        {QStringLiteral("px"), QVariant(0), SaveRule::IfMissing},
        {QStringLiteral("py"), QVariant(0), SaveRule::IfMissing},
        {QStringLiteral("sx"), QVariant(100), SaveRule::IfMissing},
        {QStringLiteral("sy"), QVariant(100), SaveRule::IfMissing},
        {QStringLiteral("op"), QVariant(100), SaveRule::IfMissing},
        {QStringLiteral("rot"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("anchorX"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("anchorY"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("link"), QVariant(true), SaveRule::IfMissing},
        {QStringLiteral("vis"), QVariant(true), SaveRule::IfMissing},
        {QStringLiteral("locked"), QVariant(false), SaveRule::IfMissing},
        {QStringLiteral("split"), QVariant(QString()), SaveRule::Falsy},
        {QStringLiteral("splitMuted"), QVariant(false), SaveRule::StrictTrue},
        {QStringLiteral("fadeIn"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("fadeOut"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("sourceIn"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("speed"), QVariant(100), SaveRule::Falsy},
        {QStringLiteral("loop"), QVariant(true), SaveRule::IfMissing},
        {QStringLiteral("audioOn"), QVariant(true), SaveRule::IfMissing},
        {QStringLiteral("volume"), QVariant(1.0), SaveRule::IfMissing},
        {QStringLiteral("audioLinked"), QVariant(true), SaveRule::IfMissing},
        {QStringLiteral("audioSrc"), QVariant(QString()), SaveRule::Falsy},
        {QStringLiteral("aStart"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("aLen"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("aSourceIn"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cropL"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cropT"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cropR"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cropB"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("feaOn"), QVariant(false), SaveRule::Falsy},
        {QStringLiteral("feaL"), QVariant(10), SaveRule::IfMissing},
        {QStringLiteral("feaT"), QVariant(10), SaveRule::IfMissing},
        {QStringLiteral("feaR"), QVariant(10), SaveRule::IfMissing},
        {QStringLiteral("feaB"), QVariant(10), SaveRule::IfMissing},
        {QStringLiteral("lsolo"), QVariant(false), SaveRule::Falsy},
        {QStringLiteral("cpOn"), QVariant(false), SaveRule::Falsy},
        {QStringLiteral("cp0x"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cp0y"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cp1x"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cp1y"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cp2x"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cp2y"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cp3x"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("cp3y"), QVariant(0), SaveRule::Falsy},
        {QStringLiteral("keys"), QVariant(QString()), SaveRule::Falsy},
        {QStringLiteral("adj"), QVariant(false), SaveRule::Falsy},
        {QStringLiteral("fx"), QVariant(QString()), SaveRule::Falsy},
        {QStringLiteral("clips"), QVariant(QString()), SaveRule::Falsy},
        {QStringLiteral("fxOn"), QVariant(true), SaveRule::IfMissing},
        {QStringLiteral("blend"), QVariant(0), SaveRule::IfMissing},
        {QStringLiteral("lh"), QVariant(46), SaveRule::IfMissing},
        {QStringLiteral("ah"), QVariant(80), SaveRule::IfMissing},
        {QStringLiteral("lid"), QVariant(QString()), SaveRule::Falsy},
    };
    return table;
}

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
        for (const Field &f : fields())
            d.insert(f.key, f.def);
        return d;
    }();
    return defaults.value(key);
}

bool isEmptyValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return !v.toBool();
    case QMetaType::QString:
        return v.toString().isEmpty();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        return d == 0.0 || std::isnan(d);
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong() == 0;
    default:
        return false;
    }
}

QVariant savedValue(const Field &field, const QVariant &v)
{
    switch (field.rule) {
    case SaveRule::StrictTrue:
        return v.typeId() == QMetaType::Bool && v.toBool();
    case SaveRule::Falsy:
        return isEmptyValue(v) ? field.def : v;
    case SaveRule::IfMissing:
        break;
    }
    return !v.isValid() || v.isNull() ? field.def : v;
}

} // namespace layerfields
