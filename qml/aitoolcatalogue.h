#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The tool vocabulary shared by the assistant and the tool server: the records the model sees
// (name, description, argument schema), in their fixed order, and the four fixed sets of names
// that decide what happens around a call. The records are constants; the text keeps each
// record's members in the order name, description, input_schema.
class AiToolCatalogue
{
public:
    // The assistant's 48 records as a JSON array text.
    static QString assistantToolsJson();
    // The tool server's 56: the assistant's 48 whole, then the eight live-operation tools.
    static QString serverToolsJson();

    static QStringList assistantNames();
    static QStringList serverOnlyNames();
    // Any of the 56.
    static bool known(const QString &name);
    // The input_schema of a tool; empty for an unknown name.
    static QJsonObject inputSchema(const QString &name);

    // Changes the show: a restore point first, and a build step when the assistant calls it.
    static bool mutates(const QString &name);
    // The assistant needs the operator's consent first.
    static bool destructive(const QString &name);
    // An outside agent's call waits for the operator unless auto-approve is on.
    static bool serverDangerous(const QString &name);
    // Still allowed while the show is locked on air.
    static bool showLockReadOnly(const QString &name);

    static QStringList mutatingNames();
    static QStringList destructiveNames();
    static QStringList serverDangerousNames();
    static QStringList showLockReadOnlyNames();
};
