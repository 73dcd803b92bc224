#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The lyric line model the interface asks the compositor about. It lives with the speech
// alignment's word rules, which the engine does not link, so the program installs it at start.
// GUI thread only.
struct LyricsTextServices {
    // Words text -> {"text", "s", "e", "weak"} per display line.
    QJsonArray (*lines)(const QString &wordsJson) = nullptr;
    // Words text -> {"t", "st"} per valid word.
    QJsonArray (*wordList)(const QString &wordsJson) = nullptr;
    // (words text, styles) -> the words text with the styles written in.
    QString (*setStyles)(const QString &wordsJson, const QJsonArray &styles) = nullptr;
    // (old tokens, old styles, new tokens) -> one style per new token.
    QJsonArray (*carryStyles)(const QStringList &oldTok, const QJsonArray &oldSt,
                              const QStringList &newTok) = nullptr;

    // Replaces the process-wide table; returns the previous one.
    static LyricsTextServices install(const LyricsTextServices &services);
    static const LyricsTextServices &installed();
};
