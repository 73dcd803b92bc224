// Any show file text: the reader never crashes, what it accepts is written back to the same
// document, and the snapshot rewrites (media paths, rotation) keep readable snapshots readable.
#include "qml/dirtyparts.h"
#include "qml/jsonrewrite.h"
#include "qml/rotationmigration.h"
#include "qml/showfilecodec.h"
#include "qml/showpathrules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace
{

void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ShowFileCodec::Parsed parsed = ShowFileCodec::parse(bytes);
    if (!parsed.ok) {
        require(!parsed.error.isEmpty());
        return 0;
    }
    ShowFileCodec::Entries entries;
    for (auto it = parsed.doc.begin(); it != parsed.doc.end(); ++it)
        entries.append({it.key(), it.value()});
    // Written back, the document reads as itself (numbers as the scripting language holds
    // them: integers beyond 2^53 round like any double).
    const QString written = ShowFileCodec::write(entries);
    const ShowFileCodec::Parsed again = ShowFileCodec::parse(written);
    require(again.ok);
    ShowFileCodec::Entries back;
    for (auto it = again.doc.begin(); it != again.doc.end(); ++it)
        back.append({it.key(), it.value()});
    require(ShowFileCodec::write(back) == written);

    const auto toAbs = [](const QString &p) {
        return ShowPathRules::toAbs(p, QStringLiteral("/show"), [](const QString &f) {
            return f.size() % 2 == 0;
        });
    };
    const auto toRel = [](const QString &p) { return ShowPathRules::toRel(p, QStringLiteral("/show")); };
    for (const QJsonValue &row : parsed.doc.value(QStringLiteral("layerCues")).toArray()) {
        const QString snap = row.toObject().value(QStringLiteral("snap")).toString();
        const bool readable = JsonRewrite::valid(snap);
        require(JsonRewrite::valid(ShowPathRules::mapSnapPaths(snap, toAbs)) == readable);
        require(JsonRewrite::valid(ShowPathRules::mapSnapPaths(snap, toRel)) == readable);
        int layers = 0;
        if (const auto flipped = RotationMigration::flipSnap(snap, &layers)) {
            require(JsonRewrite::valid(*flipped));
            // Turning twice gives the same layers back.
            const auto twice = RotationMigration::flipSnap(*flipped, nullptr);
            require(twice && QJsonDocument::fromJson(twice->toUtf8()) == QJsonDocument::fromJson(snap.toUtf8()));
        }
    }
    QJsonObject doc = parsed.doc;
    RotationMigration::logLine(RotationMigration::migrate(doc));
    const DirtyParts parts = DirtyParts::fromDocument(doc, 0, {QStringLiteral("rtA")});
    require(DirtyParts::phrases(parts, parts).isEmpty());
    ShowFileCodec::cueTabsFromSaved(doc.value(QStringLiteral("cueTabs")));
    ShowFileCodec::textList(doc.value(QStringLiteral("dmxCueSlots")));
    return 0;
}
