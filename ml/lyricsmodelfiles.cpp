#include "ml/lyricsmodelfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QList<LyricsModelFile> &lyricsModelFiles()
{
    // The digests identify one published revision of the files (the revision named in the
    // download address). They are not known to this build: a file that cannot be checked is
    // never fetched nor accepted, so every download ends with "checksum mismatch" until they are
    // filled in here.
    static const QList<LyricsModelFile> files{
        {QStringLiteral("tokenizer.json"), 2'480'645, QByteArray()},
        {QStringLiteral("generation_config.json"), 3'797, QByteArray()},
        {QStringLiteral("config.json"), 1'330, QByteArray()},
        {QStringLiteral("onnx/encoder_model_fp16.onnx"), 1'274'403'767, QByteArray()},
        {QStringLiteral("onnx/decoder_model_merged_fp16.onnx"), 344'288'457, QByteArray()},
    };
    return files;
}

qint64 lyricsModelBytes(const QList<LyricsModelFile> &files)
{
    qint64 total = 0;
    for (const LyricsModelFile &f : files)
        total += f.size;
    return total;
}

QByteArray lyricsModelManifest(const QList<LyricsModelFile> &files)
{
    QByteArray manifest;
    for (const LyricsModelFile &f : files)
        manifest += f.sha256 + "  " + f.name.toUtf8() + '\n';
    return manifest;
}

bool verifyLyricsModel(const QString &folder, const QList<LyricsModelFile> &files)
{
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    for (const LyricsModelFile &f : files) {
        const QFileInfo info(dir.filePath(f.name));
        if (!info.isFile() || info.size() != f.size)
            return false;
    }
    QFile proof(dir.filePath(QString::fromLatin1(lyricsModelProofName)));
    if (!proof.open(QIODevice::ReadOnly))
        return false;
    return proof.readAll() == lyricsModelManifest(files);
}
