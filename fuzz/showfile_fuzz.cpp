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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

void require(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "showfile_fuzz.cpp:%d: check failed\n", line);
        std::abort();
    }
}

#define REQUIRE(x) require((x), __LINE__)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ShowFileCodec::Parsed parsed = ShowFileCodec::parse(bytes);
    if (!parsed.ok) {
        REQUIRE(!parsed.error.isEmpty());
        return 0;
    }
    // Keys in text order: Qt's object keeps a key's raw bytes in its order but hands out the
    // decoded text, which can differ (a byte-order mark inside a key).
    const auto entriesOf = [](const QJsonObject &o) {
        ShowFileCodec::Entries out;
        for (auto it = o.begin(); it != o.end(); ++it)
            out.append({it.key(), it.value()});
        std::stable_sort(out.begin(), out.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        return out;
    };
    const ShowFileCodec::Entries entries = entriesOf(parsed.doc);
    // Written back, the document reads as itself (numbers as the scripting language holds
    // them: integers beyond 2^53 round like any double).
    const QString written = ShowFileCodec::write(entries);
    const ShowFileCodec::Parsed again = ShowFileCodec::parse(written);
    REQUIRE(again.ok);
    // Once written, a document reads and writes as itself. (The first pass may still change
    // key text: Qt's reader drops a byte-order mark inside a key but keeps its place.)
    const QString second = ShowFileCodec::write(entriesOf(again.doc));
    const ShowFileCodec::Parsed third = ShowFileCodec::parse(second);
    REQUIRE(third.ok);
    REQUIRE(ShowFileCodec::write(entriesOf(third.doc)) == second);

    const auto toAbs = [](const QString &p) {
        return ShowPathRules::toAbs(p, QStringLiteral("/show"),
                                    [](const QString &f) { return f.size() % 2 == 0; });
    };
    const auto toRel = [](const QString &p) {
        return ShowPathRules::toRel(p, QStringLiteral("/show"));
    };
    for (const QJsonValue &row : parsed.doc.value(QStringLiteral("layerCues")).toArray()) {
        const QString snap = row.toObject().value(QStringLiteral("snap")).toString();
        const bool readable = JsonRewrite::valid(snap);
        REQUIRE(JsonRewrite::valid(ShowPathRules::mapSnapPaths(snap, toAbs)) == readable);
        REQUIRE(JsonRewrite::valid(ShowPathRules::mapSnapPaths(snap, toRel)) == readable);
        int layers = 0;
        if (const auto flipped = RotationMigration::flipSnap(snap, &layers)) {
            REQUIRE(JsonRewrite::valid(*flipped));
            // Turning twice gives the same layers back.
            const auto twice = RotationMigration::flipSnap(*flipped, nullptr);
            REQUIRE(twice && QJsonDocument::fromJson(twice->toUtf8()) ==
                                 QJsonDocument::fromJson(snap.toUtf8()));
        }
    }
    QJsonObject doc = parsed.doc;
    RotationMigration::logLine(RotationMigration::migrate(doc));
    const DirtyParts parts = DirtyParts::fromDocument(doc, 0, {QStringLiteral("rtA")});
    REQUIRE(DirtyParts::phrases(parts, parts).isEmpty());
    ShowFileCodec::cueTabsFromSaved(doc.value(QStringLiteral("cueTabs")));
    ShowFileCodec::textList(doc.value(QStringLiteral("dmxCueSlots")));
    return 0;
}
