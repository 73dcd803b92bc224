#pragma once

#include <QJsonArray>
#include <QJsonObject>

// Shortening of the assistant's conversation before each request: old pictures and documents
// give way to a short note, and a long conversation is cut just before a request of the operator.

inline constexpr qsizetype historyKeepMessages = 40;

// True when the message's content is a non-empty array of tool_result blocks only.
bool isToolResultsOnly(const QJsonObject &message);

// The trimmed conversation. `cut` is set to whether messages were dropped from the front.
QJsonArray trimHistory(const QJsonArray &messages, bool *cut = nullptr);
