#pragma once

#include "qml/jsontree.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The machine settings file "zomo.config": one JSON object of 83 keys, written with two-space
// indentation in the order of keys(). Each key is declared once here: the type it is written
// as, its default, how a read value is taken, and the owner path of the value ("win.ai.aiApiKey"
// is a property of the main window's assistant logic, "self.diagLog" one of the settings logic,
// "OutputPresenter.x" one of a native service). Pure: no files, no owners.
class ConfigFile
{
public:
    enum class Kind { Bool, Number, Int, Text, Secret, Object, Array };

    // How a value read from the file reaches its owner. A key absent from the file leaves the
    // owner unchanged unless the rule says otherwise.
    enum class Read {
        AsStored,   // the value as it is
        AbsentTrue, // the value as it is, true when absent
        Always,     // the value, "" when absent (always applied)
        NotRead,    // written for the start-up, never read back here
        Truthy,     // skipped when 0, "", false or null
        ExactTrue,  // true only for the JSON value true
        Text,       // the value as text
        NotNot,     // the truth of the value
        NumberOr,   // Number(value); `orValue` when that is NaN (or 0 with `zeroToo`)
        InRange,    // only when Number(value) lies within lo..hi
        Positive,   // only when Number(value) is above 0
        ObjectOnly, // only when the value is an object
        NonEmpty,   // only when the value is not ""
        Paired,     // read together with the key before it
        Recent,     // the recent-shows list
    };

    struct Key {
        QString name;
        Kind kind;
        QJsonValue fallback;
        Read read;
        QString target;
        QString push;
        double orValue = 0;
        bool zeroToo = false;
        double lo = 0;
        double hi = 0;
    };

    static constexpr int recentMax = 8;

    // Every key, in the order the file is written.
    static const QList<Key> &keys();
    static const Key *key(const QString &name);

    // The file's object; nothing when the text is empty, not JSON or not a JSON object.
    static std::optional<QJsonObject> parse(const QString &text);

    // What the key's owner receives from the file, or nothing when the owner stays unchanged.
    // Secrets come back in their stored form.
    static std::optional<QJsonValue> readValue(const Key &key, const QJsonObject &file);

    // An owner's value as the key's type writes it (secrets as the plain text to protect).
    static QJsonValue writtenValue(const Key &key, const QJsonValue &ownerValue);

    // The recent shows of a read value: at most recentMax entries of exactly the six fields.
    static QJsonArray recentEntries(const QJsonValue &value);
    static JsonTree recentTree(const QJsonArray &entries);

    // The MIDI map without the phone remote's bindings, which travel with the show.
    static QJsonObject withoutPhoneBindings(const QJsonObject &midiMap);

    // Entries: the recent list is written with the six fields in their order; AsRead: as given.
    enum class RecentForm { Entries, AsRead };

    // The file text for the given values, in key order; a key without a value gets its default.
    static QByteArray encode(const QJsonObject &values, RecentForm recentForm = RecentForm::Entries);
};
