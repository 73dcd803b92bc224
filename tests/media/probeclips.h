#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Small media files made on the spot by the ffmpeg program for the probe, thumbnail and
// waveform tests. One folder per test suite; every file is made once.
class ProbeClips
{
public:
    static bool available() { return !program().isEmpty(); }

    explicit ProbeClips() = default;

    QString folder() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs ffmpeg with the arguments followed by the output path; empty when nothing was made.
    QString make(const QString &name, const QStringList &arguments) const
    {
        const QString out = path(name);
        QProcess process;
        process.start(program(), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                             QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                                     arguments + QStringList{out});
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return {};
        return QFileInfo(out).size() > 0 ? out : QString();
    }

    // Makes several files at once (ffmpeg mostly waits on its own start-up); the paths come
    // back in the order asked, empty for a file that was not made.
    QStringList makeAll(const QList<QPair<QString, QStringList>> &clips) const
    {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const auto &[name, arguments] : clips) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(program(),
                               QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                           QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                                   arguments + QStringList{path(name)});
        }
        QStringList made;
        for (qsizetype i = 0; i < clips.size(); ++i) {
            QProcess &run = *runs[size_t(i)];
            const QString out = path(clips[i].first);
            const bool ok = run.waitForFinished(60000) &&
                            run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
                            QFileInfo(out).size() > 0;
            made << (ok ? out : QString());
        }
        return made;
    }

    // A copy of `source` made of its first `bytes` bytes (all of it when bytes < 0), with the
    // bits of `flips` (byte index, bit) inverted.
    QString damaged(const QString &source, const QString &name, qint64 bytes,
                    const QList<QPair<qint64, int>> &flips = {}) const
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QByteArray data = bytes < 0 ? in.readAll() : in.read(bytes);
        for (const auto &[index, bit] : flips) {
            if (index >= 0 && index < data.size())
                data[index] = char(data[index] ^ (1 << bit));
        }
        QFile out(path(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            return {};
        return out.fileName();
    }

private:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

    QTemporaryDir m_dir;
};
