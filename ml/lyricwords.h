#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The form in which lyric words are compared: lower case, typographic apostrophes made ASCII,
// and only letters, digits, "_" and the apostrophe kept.
QString normalizeLyricWord(const QString &word);

// The words of a text: runs of characters between spaces, tabs and vertical white space (other
// white space, such as the no-break space, belongs to the word), kept only when their normalised
// form is not empty, so punctuation alone is no word. Offsets and lengths count UTF-16 units.
QStringList splitLyricWords(const QString &text, QList<int> *starts = nullptr,
                            QList<int> *lengths = nullptr);
