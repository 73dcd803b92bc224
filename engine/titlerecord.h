#pragma once

#include <QJsonObject>
#include <QString>

// One title of a layer's effect entry (a text, a countdown or a lyrics line): the title style
// record as its producer wrote it, for the title style parser. The engine itself only asks for
// the text.
struct TitleRecord {
    QJsonObject style;

    QString text() const { return style.value(QLatin1String("str")).toString(); }
    bool operator==(const TitleRecord &other) const = default;
};
