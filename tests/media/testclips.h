#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Makes small test clips with the ffmpeg program into a temporary folder that goes with the object.
class TestClips
{
public:
    static QString ffmpeg() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

    bool ok() const { return m_dir.isValid() && !ffmpeg().isEmpty(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs ffmpeg with the arguments followed by the output file; the file's path, or "" when
    // ffmpeg failed.
    QString make(const QString &name, const QStringList &args) const
    {
        QProcess p;
        p.start(ffmpeg(), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args
                              + QStringList{path(name)});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QString();
        return path(name);
    }

    // 64x36 at 25 fps whose luma is 16 + 4 x the frame number, so a decoded pixel tells which
    // frame is shown (BT.601 limited: red = 4.656 x the frame number).
    QString numbered(const QString &name, double seconds, const QStringList &codec) const
    {
        return make(name, QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("nullsrc=s=64x36:r=25:d=%1,format=yuv420p,"
                                                     "geq=lum='16+4*N':cb=128:cr=128")
                                          .arg(seconds)}
                              + codec);
    }

    static QStringList losslessH264()
    {
        return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-qp"), QStringLiteral("0"),
                QStringLiteral("-g"), QStringLiteral("10"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    }

    bool write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    QByteArray read(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};
