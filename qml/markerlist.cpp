#include "markerlist.h"

#include <QRegularExpression>
#include <QVariantList>

#include <cmath>

namespace {

bool isTrimSpace(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

// Digits as a number without the limits of an integer type: a 40-digit field is unusual but
// still a number, and an endless one becomes infinite and is refused by the caller.
double digitValue(const QString &s)
{
    double v = 0;
    for (QChar c : s)
        v = v * 10 + (c.unicode() - '0');
    return v;
}

QString stripOneQuote(QString s)
{
    if (!s.isEmpty() && (s.front() == u'"' || s.front() == u'\''))
        s.remove(0, 1);
    if (!s.isEmpty() && (s.back() == u'"' || s.back() == u'\''))
        s.chop(1);
    return s;
}

double finiteOr(double v)
{
    return std::isfinite(v) && v >= 0 ? v : -1;
}

QStringList splitLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

QString firstUnits(const QString &s)
{
    return s.left(60);
}

const QStringList &timeHeadings()
{
    static const QStringList list{
        QStringLiteral("in"),          QStringLiteral("start"),      QStringLiteral("timecode"),
        QStringLiteral("time"),        QStringLiteral("tc"),         QStringLiteral("record in"),
        QStringLiteral("timecode in"), QStringLiteral("source in"),  QStringLiteral("position"),
        QStringLiteral("marker in"),   QStringLiteral("start tc"),   QStringLiteral("in point")};
    return list;
}

const QStringList &nameTestHeadings()
{
    static const QStringList list{
        QStringLiteral("marker name"), QStringLiteral("name"),        QStringLiteral("marker"),
        QStringLiteral("title"),       QStringLiteral("label"),       QStringLiteral("cue"),
        QStringLiteral("description"), QStringLiteral("comment"),     QStringLiteral("comments"),
        QStringLiteral("action"),      QStringLiteral("note")};
    return list;
}

const QStringList &nameRole()
{
    static const QStringList list{QStringLiteral("marker name"), QStringLiteral("name"),
                                  QStringLiteral("marker"),      QStringLiteral("title"),
                                  QStringLiteral("label"),       QStringLiteral("cue")};
    return list;
}

const QStringList &noteRole()
{
    static const QStringList list{QStringLiteral("description"), QStringLiteral("comment"),
                                  QStringLiteral("comments"),    QStringLiteral("action"),
                                  QStringLiteral("note"),        QStringLiteral("remark")};
    return list;
}

const QStringList &durRole()
{
    static const QStringList list{QStringLiteral("duration"), QStringLiteral("dur"),
                                  QStringLiteral("length")};
    return list;
}

QChar separatorOf(const QString &line)
{
    if (line.contains(u'\t'))
        return u'\t';
    if (line.contains(u';') && !line.contains(u','))
        return u';';
    return u',';
}

QStringList headerCells(const QString &line, QChar sep)
{
    QStringList cells = csvSplit(line.toLower(), sep);
    for (QString &cell : cells)
        cell = stripOneQuote(trimText(cell));
    return cells;
}

QString cellText(const QStringList &cells, int i)
{
    return i >= 0 && i < cells.size() ? stripOneQuote(trimText(cells.at(i))) : QString();
}

bool readFcpxml(const QString &raw, double fps, MarkerParse &out)
{
    if (!raw.contains(QLatin1String("<marker")))
        return false;
    out.format = QStringLiteral("fcpxml");
    static const QRegularExpression tag(QStringLiteral("<(?:marker|chapter-marker)\\b[^>]*>?"));
    static const QRegularExpression start(QStringLiteral("\\bstart=\"([^\"]+)\""));
    static const QRegularExpression value(QStringLiteral("\\bvalue=\"([^\"]*)\""));
    auto it = tag.globalMatch(raw);
    while (it.hasNext()) {
        const QString text = it.next().captured(0);
        const auto s = start.match(text);
        const double t = s.hasMatch() ? tcTextToSec(s.captured(1), fps) : -1;
        if (t < 0) {
            out.skipped.append({firstUnits(text), QStringLiteral("no readable start")});
            continue;
        }
        const auto v = value.match(text);
        MarkerEvent event;
        event.t = t;
        event.name = v.hasMatch() ? trimText(v.captured(1)) : QString();
        out.events.append(event);
    }
    return true;
}

bool readTable(const QStringList &lines, double fps, MarkerParse &out)
{
    int header = -1;
    QChar sep = u',';
    for (int i = 0; i < lines.size() && i < 8 && header < 0; ++i) {
        const QString &line = lines.at(i);
        if (trimText(line).isEmpty())
            continue;
        const QChar lineSep = separatorOf(line);
        const QStringList cells = headerCells(line, lineSep);
        if (cells.size() < 2)
            continue;
        bool time = false;
        bool name = false;
        for (const QString &cell : cells) {
            time = time || timeHeadings().contains(cell);
            name = name || nameTestHeadings().contains(cell);
        }
        if (time && name) {
            header = i;
            sep = lineSep;
        }
    }
    if (header < 0)
        return false;

    const QString &headLine = lines.at(header);
    out.format = headLine.contains(QLatin1String("marker name"), Qt::CaseInsensitive)
                     ? QStringLiteral("premiere")
                     : QStringLiteral("table");
    const QStringList heads = headerCells(headLine, sep);
    int nameCol = -1, noteCol = -1, timeCol = -1, durCol = -1;
    for (int c = 0; c < heads.size(); ++c) {
        const QString &h = heads.at(c);
        if (nameCol < 0 && nameRole().contains(h))
            nameCol = c;
        else if (noteCol < 0 && noteRole().contains(h))
            noteCol = c;
        else if (timeCol < 0 && timeHeadings().contains(h))
            timeCol = c;
        else if (durCol < 0 && durRole().contains(h))
            durCol = c;
    }
    if (nameCol < 0) {
        for (int c = 0; c < heads.size(); ++c) {
            if (c != timeCol && c != durCol && !heads.at(c).isEmpty()) {
                nameCol = c;
                break;
            }
        }
    }

    for (int i = header + 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (trimText(line).isEmpty())
            continue;
        const QStringList cells = csvSplit(line, sep);
        const double t = timeCol >= 0 && timeCol < cells.size()
                             ? tcTextToSec(cells.at(timeCol), fps)
                             : -1;
        if (t < 0) {
            out.skipped.append({firstUnits(line), QStringLiteral("no readable timecode")});
            continue;
        }
        MarkerEvent event;
        event.t = t;
        event.name = cellText(cells, nameCol);
        event.note = cellText(cells, noteCol);
        event.hasDur = true;
        if (durCol >= 0 && durCol < cells.size())
            event.dur = std::max(0.0, tcTextToSec(cells.at(durCol), fps));
        out.events.append(event);
    }
    return true;
}

void readFreeText(const QStringList &lines, double fps, MarkerParse &out)
{
    static const QRegularExpression stamp(
        QStringLiteral("([0-9]{1,2}[:;.][0-9]{2}(?:[:;.][0-9]{2}){0,2})|\\b([0-9]+(?:\\.[0-9]+)?s)\\b"));
    static const QRegularExpression cellRuns(QStringLiteral("[\\t,;|]+"));
    static const QRegularExpression ends(
        QStringLiteral("^[\\s\\x{2013}\\x{2014}:\\-\\x{FEFF}]+|[\\s\\x{2013}\\x{2014}:\\-\\x{FEFF}]+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &raw : lines) {
        const QString line = trimText(raw);
        if (line.isEmpty() || line.front() == u'#')
            continue;
        const auto m = stamp.match(line);
        if (!m.hasMatch()) {
            out.skipped.append({firstUnits(line), QStringLiteral("no timecode in line")});
            continue;
        }
        const double t = tcTextToSec(m.captured(0), fps);
        if (t < 0) {
            out.skipped.append({firstUnits(line), QStringLiteral("unreadable timecode")});
            continue;
        }
        QString name = line.left(m.capturedStart(0)) + u' ' + line.mid(m.capturedEnd(0));
        name.replace(cellRuns, QStringLiteral(" "));
        name.remove(ends);
        MarkerEvent event;
        event.t = t;
        event.name = name;
        out.events.append(event);
    }
}

} // namespace

QString trimText(const QString &text)
{
    qsizetype a = 0;
    qsizetype b = text.size();
    while (a < b && isTrimSpace(text.at(a)))
        ++a;
    while (b > a && isTrimSpace(text.at(b - 1)))
        --b;
    return text.mid(a, b - a);
}

double tcTextToSec(const QString &input, double fps)
{
    QString s = trimText(input);
    if (!s.isEmpty() && (s.front() == u'"' || s.front() == u'\''))
        s.remove(0, 1);
    if (!s.isEmpty() && (s.back() == u'"' || s.back() == u'\''))
        s.chop(1);
    if (s.isEmpty())
        return -1;

    static const QRegularExpression rational(QStringLiteral("^([0-9]+) *\\/ *([0-9]+) *s$"));
    static const QRegularExpression seconds(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?) *s$"));
    if (const auto m = rational.match(s); m.hasMatch())
        return finiteOr(digitValue(m.captured(1)) / std::max(1.0, digitValue(m.captured(2))));
    if (const auto m = seconds.match(s); m.hasMatch()) {
        const QString num = m.captured(1);
        const qsizetype dot = num.indexOf(u'.');
        if (dot < 0)
            return finiteOr(digitValue(num));
        const QString frac = num.mid(dot + 1);
        return finiteOr(digitValue(num.left(dot)) + QString(QStringLiteral("0.") + frac).toDouble());
    }

    static const QRegularExpression seps(QStringLiteral("[:;.]"));
    const QStringList f = s.split(seps);
    if (f.size() == 4 && std::all_of(f.begin(), f.end(), allDigits)) {
        const double rate = std::max(1.0, fps);
        const double nominal = std::round(rate);
        const double h = digitValue(f[0]), m = digitValue(f[1]), sec = digitValue(f[2]),
                     fr = digitValue(f[3]);
        if (s.contains(u';') && (nominal == 30 || nominal == 60)) {
            const double drop = nominal == 30 ? 2 : 4;
            const double minutes = h * 60 + m;
            const double n =
                (minutes * 60 + sec) * nominal + fr - drop * (minutes - std::floor(minutes / 10));
            return finiteOr(n * 1001 / (nominal * 1000));
        }
        return finiteOr(h * 3600 + m * 60 + sec + fr / rate);
    }
    if (f.size() == 3 && s.indexOf(u'.') > 0 && s.count(u':') == 1) {
        const QString mm = f[0].trimmed();
        const QString ss = f[1].trimmed();
        const QString frac = f[2];
        if (!allDigits(mm) || !allDigits(ss) || !allDigits(frac))
            return -1;
        return finiteOr(digitValue(mm) * 60 + digitValue(ss) +
                        QString(QStringLiteral("0.") + frac).toDouble());
    }
    if (f.size() == 3 && std::all_of(f.begin(), f.end(), allDigits))
        return finiteOr(digitValue(f[0]) * 3600 + digitValue(f[1]) * 60 + digitValue(f[2]));
    if (f.size() == 2 && allDigits(f[0]) && allDigits(f[1]))
        return finiteOr(digitValue(f[0]) * 60 + digitValue(f[1]));
    if (f.size() == 1 && allDigits(s))
        return finiteOr(digitValue(s));
    return -1;
}

QStringList csvSplit(const QString &line, QChar sep)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == sep) {
            cells.append(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.append(cell);
    return cells;
}

MarkerParse parseMarkerText(const QString &raw, double fps)
{
    MarkerParse out;
    if (raw.isEmpty())
        return out;
    if (readFcpxml(raw, fps, out))
        return out;
    const QStringList lines = splitLines(raw);
    if (readTable(lines, fps, out))
        return out;
    readFreeText(lines, fps, out);
    return out;
}

QVariantMap MarkerParse::toVariant() const
{
    QVariantList ev;
    for (const MarkerEvent &e : events) {
        QVariantMap m{{QStringLiteral("t"), e.t},
                      {QStringLiteral("name"), e.name},
                      {QStringLiteral("note"), e.note}};
        if (e.hasDur)
            m.insert(QStringLiteral("dur"), e.dur);
        ev.append(m);
    }
    QVariantList sk;
    for (const MarkerSkip &s : skipped)
        sk.append(QVariantMap{{QStringLiteral("line"), s.line}, {QStringLiteral("why"), s.why}});
    return {{QStringLiteral("format"), format},
            {QStringLiteral("events"), ev},
            {QStringLiteral("skipped"), sk}};
}

MarkerParse MarkerParse::fromVariant(const QVariant &value)
{
    MarkerParse out;
    const QVariantMap m = value.toMap();
    out.format = m.value(QStringLiteral("format"), QStringLiteral("text")).toString();
    for (const QVariant &v : m.value(QStringLiteral("events")).toList()) {
        const QVariantMap e = v.toMap();
        MarkerEvent event;
        bool ok = false;
        event.t = e.value(QStringLiteral("t")).toDouble(&ok);
        if (!ok || !std::isfinite(event.t))
            event.t = 0;
        const QVariant name = e.value(QStringLiteral("name"));
        event.name = name.isNull() ? QString() : name.toString();
        const QVariant note = e.value(QStringLiteral("note"));
        event.note = note.isNull() ? QString() : note.toString();
        event.hasDur = e.contains(QStringLiteral("dur"));
        event.dur = event.hasDur ? e.value(QStringLiteral("dur")).toDouble() : 0;
        if (!std::isfinite(event.dur))
            event.dur = 0;
        out.events.append(event);
    }
    for (const QVariant &v : m.value(QStringLiteral("skipped")).toList()) {
        const QVariantMap s = v.toMap();
        out.skipped.append({s.value(QStringLiteral("line")).toString(),
                            s.value(QStringLiteral("why")).toString()});
    }
    return out;
}
