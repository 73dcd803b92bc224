#include "timecodelist.h"

#include "markerlist.h"

#include <QRegularExpression>
#include <QVariantMap>

QList<TimecodeEntry> tcImportParse(const QString &text, double fps)
{
    static const QRegularExpression entry(
        QStringLiteral("^(.*?)\\s+([0-9]{1,2})[.:]([0-9]{2})[.:]([0-9]{2})(?:[.:]([0-9]{1,2}))?$"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<TimecodeEntry> out;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        line = trimText(line);
        if (line.isEmpty())
            continue;
        const auto m = entry.match(line);
        if (!m.hasMatch())
            continue;
        const QString name = trimText(m.captured(1));
        if (name.isEmpty())
            continue;
        double tc = m.captured(2).toInt() * 3600.0 + m.captured(3).toInt() * 60.0 +
                    m.captured(4).toInt();
        if (m.capturedLength(5) > 0)
            tc += m.captured(5).toInt() / std::max(1.0, fps);
        out.append({name, tc, int(i + 1)});
    }
    return out;
}

QString tcImportNorm(const QString &name)
{
    static const QRegularExpression quotes(
        QStringLiteral("[`\\x{00B4}'\\x{2018}\\x{2019}\\x{201B}]"));
    static const QRegularExpression dashes(QStringLiteral("[_\\-\\x{2013}\\x{2014}/\\\\]+"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString s = name;
    s.replace(quotes, QStringLiteral("'"));
    s.replace(dashes, QStringLiteral(" "));
    s.replace(spaces, QStringLiteral(" "));
    return trimText(s).toLower();
}

int tcImportNo(const QString &name)
{
    static const QRegularExpression lead(QStringLiteral("^([0-9]{1,3})(?![0-9])"));
    const auto m = lead.match(trimText(name));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QList<TimecodeMatch> tcImportMatch(const QStringList &entryNames, const QStringList &cueNames)
{
    QStringList norm;
    QList<int> numbers;
    for (const QString &c : cueNames) {
        norm.append(tcImportNorm(c));
        numbers.append(tcImportNo(c));
    }
    QList<bool> taken(cueNames.size(), false);
    QList<TimecodeMatch> pairs;
    for (int ei = 0; ei < entryNames.size(); ++ei) {
        const QString en = tcImportNorm(entryNames.at(ei));
        auto take = [&](int idx, const QString &how) {
            taken[idx] = true;
            pairs.append({ei, idx, how});
        };
        int found = -1;
        for (int i = 0; i < norm.size() && found < 0; ++i)
            if (!taken[i] && norm.at(i) == en)
                found = i;
        if (found >= 0) {
            take(found, QStringLiteral("name"));
            continue;
        }
        for (int i = 0; i < norm.size() && found < 0; ++i) {
            const QString &cn = norm.at(i);
            if (!taken[i] && cn.size() > 3 && en.size() > 3 && (cn.contains(en) || en.contains(cn)))
                found = i;
        }
        if (found >= 0) {
            take(found, QStringLiteral("partial"));
            continue;
        }
        const int no = tcImportNo(entryNames.at(ei));
        for (int i = 0; no > 0 && i < numbers.size() && found < 0; ++i)
            if (!taken[i] && numbers.at(i) == no)
                found = i;
        if (found >= 0) {
            take(found, QStringLiteral("number"));
            continue;
        }
        pairs.append({ei, -1, QStringLiteral("none")});
    }
    return pairs;
}

QVariantList timecodeEntriesToVariant(const QList<TimecodeEntry> &entries)
{
    QVariantList out;
    for (const TimecodeEntry &e : entries)
        out.append(QVariantMap{{QStringLiteral("name"), e.name},
                               {QStringLiteral("tc"), e.tc},
                               {QStringLiteral("line"), e.line}});
    return out;
}

QVariantList timecodeMatchesToVariant(const QList<TimecodeMatch> &pairs)
{
    QVariantList out;
    for (const TimecodeMatch &p : pairs)
        out.append(QVariantMap{{QStringLiteral("entry"), p.entry},
                               {QStringLiteral("cue"), p.cue},
                               {QStringLiteral("how"), p.how}});
    return out;
}
