#pragma once

#include "qml/recolorrule.h"
#include "qml/themestyle.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One theme other than the classic look: explicit token values, replacements for chosen literal
// colours, the recolour rule for everything else, and the style switches.
struct ThemeEntry {
    QString id;
    QHash<QString, QString> tok;
    QHash<QString, QString> lgMap; // keys in lower case
    std::optional<RecolorRule> rule;
    QVariantMap style;
    ThemeStyle switches;
    QVariantMap asMap; // the entry as the interface reads it
};

// The constant table of interface themes, built once: the classic token defaults, the eleven
// themes the operator can choose from, and the entries of the ten that depart from classic.
class ThemeTable
{
public:
    struct Token {
        QString name;
        QString classic;
    };
    struct Info {
        QString id;
        QString name;
        QString note;
    };

    static const ThemeTable &instance();

    // The colour tokens in their fixed order, with their classic values.
    const QList<Token> &tokens() const { return m_tokens; }
    // The choosable themes, classic first.
    const QList<Info> &themes() const { return m_themes; }
    // The entry of a theme, or null for classic and for any id the table does not hold.
    const ThemeEntry *entry(const QString &id) const;
    QStringList entryIds() const;
    bool themeOk(const QString &id) const;

    QVariantMap entriesMap() const { return m_entriesMap; }
    QVariantList themeListVariant() const;

private:
    ThemeTable();

    QList<Token> m_tokens;
    QList<Info> m_themes;
    QHash<QString, ThemeEntry> m_entries;
    QVariantMap m_entriesMap;
};
