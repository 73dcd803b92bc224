#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

// Rewrites single values inside JSON text and leaves every other character as it was: key
// order, number spelling and spacing stay, so texts that are compared as text (layer snapshots)
// keep comparing equal where nothing was changed. The reader is strict JSON; text that is not
// JSON gives nothing back.
class JsonRewrite
{
public:
    // Where a value sits: the keys of the objects around it, outermost first; an array item
    // adds "[]". Valid only during the call.
    using Path = QList<QStringView>;
    // Called for every string, number, true, false and null with its path and its text as
    // written (strings with their quotes). A returned text (valid JSON) takes its place.
    using Visitor = std::function<std::optional<QString>(const Path &path, QStringView raw)>;

    // changed tells whether any value was replaced (the text is the input's otherwise).
    static std::optional<QString> rewrite(QStringView json, const Visitor &visit,
                                          bool *changed = nullptr);
    static bool valid(QStringView json);

    // A string as JSON writes it, quotes included.
    static QString quote(QStringView text);
    // The text of a quoted JSON string; nothing when raw is not one.
    static std::optional<QString> unquote(QStringView raw);
    // The number with its sign turned; raw must be a JSON number. "0" and "-0" stay.
    static QString negateNumber(QStringView raw);
    static bool isZeroNumber(QStringView raw);

    // Deeper nesting than this is refused as not readable.
    static constexpr int maxDepth = 512;
};
