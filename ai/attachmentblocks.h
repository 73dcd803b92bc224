#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The content blocks of one user turn with attached files: pictures and PDFs as base64 data,
// any other file as inline text, each refused file as a note, the operator's text last.

inline constexpr int attachMaxFiles = 10;
inline constexpr qint64 attachMaxTotal = 62914560;
inline constexpr qint64 attachMaxFile = 31457280;
inline constexpr qint64 attachMaxInlineText = 307200;

QJsonArray attachmentBlocks(const QString &userText, const QStringList &filePaths);
