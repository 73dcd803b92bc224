#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One file of the speech model: its path inside the model folder, its size and its SHA-256
// digest (64 lowercase hexadecimal characters; empty while the published digest is not known).
struct LyricsModelFile {
    QString name;
    qint64 size = 0;
    QByteArray sha256;
};

// The five files of the speech model, in download order.
const QList<LyricsModelFile> &lyricsModelFiles();

// Bytes of all files of a table.
qint64 lyricsModelBytes(const QList<LyricsModelFile> &files = lyricsModelFiles());

// The proof file's content: one "digest  name" line per file, in table order (the line format of
// the sha256sum tool).
QByteArray lyricsModelManifest(const QList<LyricsModelFile> &files = lyricsModelFiles());

// The proof file written after every file of a download was checked.
inline constexpr const char *lyricsModelProofName = "verified.sha256";

// The cheap model check behind "model ready": every file present with its exact size and the
// proof file equal to the manifest. Digests are not computed here.
bool verifyLyricsModel(const QString &folder,
                       const QList<LyricsModelFile> &files = lyricsModelFiles());
