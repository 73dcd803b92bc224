#include "qml/jsconvert.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

double numberFromText(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return 0;
    if (text == QLatin1String("Infinity") || text == QLatin1String("+Infinity"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    if (text.size() > 2 && text.at(0) == QLatin1Char('0') &&
        (text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X'))) {
        bool ok = false;
        const qulonglong hex = text.mid(2).toULongLong(&ok, 16);
        return ok ? double(hex) : notANumber;
    }
    // Only the plain decimal forms; QString::toDouble would also take "nan" and "inf".
    for (const QChar c : text) {
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('e') ||
              c == QLatin1Char('E') || c == QLatin1Char('+') || c == QLatin1Char('-')))
            return notANumber;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? value : notANumber;
}

} // namespace

bool JsConvert::truthy(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        return d != 0 && !std::isnan(d);
    }
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return true;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    }
    return false;
}

bool JsConvert::isNone(const QVariant &value)
{
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr;
}

bool JsConvert::truthy(const QVariant &value)
{
    if (isNone(value))
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return truthy(QJsonValue(value.toDouble()));
    default:
        return true;
    }
}

double JsConvert::number(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return numberFromText(value.toString());
    case QJsonValue::Null:
        return 0;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (array.isEmpty())
            return 0;
        if (array.size() == 1 && !array.at(0).isArray() && !array.at(0).isObject())
            return number(array.at(0).isNull() ? QJsonValue(QString()) : array.at(0));
        return notANumber;
    }
    case QJsonValue::Object:
    case QJsonValue::Undefined:
        return notANumber;
    }
    return notANumber;
}

QString JsConvert::numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return QStringLiteral("0");
    // The shortest digits that read back as the same number, and where the point goes; then
    // the script's layout of them.
    const QString e = QString::number(std::fabs(value), 'e', QLocale::FloatingPointShortest);
    const qsizetype at = e.indexOf(QLatin1Char('e'));
    const QString digits = e.left(at).remove(QLatin1Char('.'));
    const int k = int(digits.size());
    const int n = e.mid(at + 1).toInt() + 1; // the point sits after n digits
    QString out;
    if (k <= n && n <= 21) {
        out = digits + QString(n - k, QLatin1Char('0'));
    } else if (0 < n && n <= 21) {
        out = digits.left(n) + QLatin1Char('.') + digits.mid(n);
    } else if (-6 < n && n <= 0) {
        out = QStringLiteral("0.") + QString(-n, QLatin1Char('0')) + digits;
    } else {
        const int exponent = n - 1;
        out = digits.left(1);
        if (k > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('e');
        out += exponent < 0 ? QLatin1Char('-') : QLatin1Char('+');
        out += QString::number(std::abs(exponent));
    }
    return value < 0 ? QLatin1Char('-') + out : out;
}

QString JsConvert::text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        return QStringLiteral("undefined");
    case QJsonValue::Object:
        return QStringLiteral("[object Object]");
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &item : value.toArray())
            parts.append(item.isNull() || item.isUndefined() ? QString() : text(item));
        return parts.join(QLatin1Char(','));
    }
    }
    return QString();
}

double JsConvert::round(double value)
{
    return std::floor(value + 0.5);
}
