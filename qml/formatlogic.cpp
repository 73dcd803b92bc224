#include "qml/formatlogic.h"

#include "qml/jsconvert.h"
#include "qml/qmlcall.h"

#include <QLocale>
#include <QQmlContext>
#include <QQmlExpression>
#include <QRegularExpression>

#include <cmath>
#include <limits>

ZM_QML_TYPE(FormatLogic);

namespace
{

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A time that is not a number shows as zero rather than as "NaN" in a clock.
double finiteOrZero(double sec)
{
    return std::isfinite(sec) ? sec : 0.0;
}

} // namespace

FormatLogic::FormatLogic(QObject *parent) : QObject(parent) {}

void FormatLogic::setWin(QObject *win)
{
    if (m_win == win)
        return;
    m_win = win;
    emit winChanged();
}

void FormatLogic::setCue(QObject *cue)
{
    if (m_cue == cue)
        return;
    m_cue = cue;
    emit cueChanged();
}

void FormatLogic::setLayerCues(QObject *model)
{
    if (m_layerCues == model)
        return;
    m_layerCues = model;
    emit layerCuesChanged();
}

double FormatLogic::fps() const
{
    bool ok = false;
    const double f = QmlCall::get(m_win, "projectFps").toDouble(&ok);
    return ok && std::isfinite(f) && f > 0 ? f : 25.0;
}

QString FormatLogic::pad(double n) const
{
    return n < 10 ? QStringLiteral("0") + JsConvert::numberText(n) : JsConvert::numberText(n);
}

int FormatLogic::cueNumOf(int i) const
{
    const int count = QmlCall::rowCount(m_layerCues);
    if (i < 0 || i >= count)
        return 0;
    const QString tab = QmlCall::row(m_layerCues, i).value(QStringLiteral("tab")).toString();
    int n = 1;
    for (int r = 0; r < i; ++r) {
        if (QmlCall::row(m_layerCues, r).value(QStringLiteral("tab")).toString() == tab)
            ++n;
    }
    return n;
}

QString FormatLogic::cueNumPad(int i) const
{
    return pad(cueNumOf(i));
}

QString FormatLogic::cueLabel(int i) const
{
    QObject *cuelist = QmlCall::object(m_cue, "cuelist");
    if (QmlCall::list(QmlCall::get(cuelist, "cueTabs")).size() > 1) {
        if (const auto addr = QmlCall::call(cuelist, "cueAddr", {i}))
            return addr->toString();
    }
    return cueNumPad(i);
}

QString FormatLogic::tc(double sec) const
{
    const double s = std::max(0.0, finiteOrZero(sec));
    const double frames = std::floor((s - std::floor(s)) * 25.0);
    return pad(std::floor(s / 60)) + QLatin1Char(':') + pad(std::floor(std::fmod(s, 60))) +
           QLatin1Char(':') + pad(frames);
}

QString FormatLogic::tcShort(double sec) const
{
    const double s = finiteOrZero(sec);
    return pad(std::floor(s / 60)) + QLatin1Char(':') + pad(std::floor(std::fmod(s, 60)));
}

QString FormatLogic::tcHMS(double sec) const
{
    const double s = std::max(0.0, std::floor(finiteOrZero(sec)));
    return pad(std::floor(s / 3600)) + QLatin1Char(':') + pad(std::floor(std::fmod(s, 3600) / 60)) +
           QLatin1Char(':') + pad(std::fmod(s, 60));
}

QString FormatLogic::tcHMSF(double sec) const
{
    const double rate = fps();
    const double s = std::max(0.0, finiteOrZero(sec));
    double whole = std::floor(s);
    double frames = JsConvert::round((s - whole) * rate);
    if (frames >= rate) {
        frames = 0;
        whole += 1;
    }
    return pad(std::floor(whole / 3600)) + QLatin1Char(':') +
           pad(std::floor(std::fmod(whole, 3600) / 60)) + QLatin1Char(':') +
           pad(std::fmod(whole, 60)) + QLatin1Char(':') + pad(frames);
}

double FormatLogic::parseDigits(const QVariant &t, bool withFrames) const
{
    const QString text = QmlCall::plain(t).toString();
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    // Groups of two from the right; the leftmost may have one digit.
    auto group = [&digits](int fromRight) -> double {
        const qsizetype end = digits.size() - 2 * fromRight;
        if (end <= 0)
            return 0;
        const qsizetype start = std::max<qsizetype>(0, end - 2);
        return digits.mid(start, end - start).toInt();
    };
    if (withFrames)
        return group(3) * 3600 + group(2) * 60 + group(1) + group(0) / fps();
    return group(2) * 3600 + group(1) * 60 + group(0);
}

double FormatLogic::parseTCInput(const QVariant &t) const
{
    return parseDigits(t, false);
}

double FormatLogic::parseTCInputF(const QVariant &t) const
{
    return parseDigits(t, true);
}

double FormatLogic::evalTC(const QVariant &text, double curSec, bool withFrames) const
{
    const QString t = QmlCall::plain(text).toString().trimmed();
    if (t.isEmpty())
        return curSec;

    static const QRegularExpression relative(QStringLiteral("^([-+*/])\\s*(.+)$"));
    const QRegularExpressionMatch m = relative.match(t);
    if (!m.hasMatch())
        return parseDigits(t, withFrames);
    if (!std::isfinite(curSec))
        return notANumber;

    const QChar op = m.captured(1).at(0);
    const QString rest = m.captured(2);
    if (op == QLatin1Char('+') || op == QLatin1Char('-')) {
        const double v = parseDigits(rest, withFrames);
        const double r = op == QLatin1Char('+') ? curSec + v : curSec - v;
        return r < 0 ? notANumber : r;
    }

    // A factor is a plain decimal number; a comma counts as the decimal point.
    static const QRegularExpression decimal(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)$"));
    QString factorText = rest.trimmed();
    factorText.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!decimal.match(factorText).hasMatch())
        return notANumber;
    const double factor = factorText.toDouble();
    if (op == QLatin1Char('/') && factor == 0)
        return notANumber;
    const double rate = fps();
    const double frames = JsConvert::round(curSec * rate);
    const double r = JsConvert::round(op == QLatin1Char('*') ? frames * factor : frames / factor);
    return r < 0 ? notANumber : r / rate;
}

double FormatLogic::evalNum(const QVariant &text, const QVariant &cur) const
{
    // The arithmetic entry belongs to the theme singleton; this only forwards to it.
    const auto v = QmlCall::call(theme(), "evalNum", {text, cur});
    if (!v)
        return notANumber;
    bool ok = false;
    const double n = v->toDouble(&ok);
    return ok ? n : notANumber;
}

QObject *FormatLogic::theme() const
{
    if (m_theme)
        return m_theme;
    // The theme is a singleton document of the module: the document that made this object
    // imports the module, so its context names the singleton.
    QQmlContext *context = qmlContext(this);
    if (!context)
        return nullptr;
    QQmlExpression expression(context, const_cast<FormatLogic *>(this), QStringLiteral("Ui"));
    const QVariant ui = expression.evaluate();
    if (expression.hasError())
        return nullptr;
    m_theme = ui.value<QObject *>();
    return m_theme;
}
