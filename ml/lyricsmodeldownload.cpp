#include "ml/lyricsmodeldownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace
{

constexpr qint64 hashPiece = 4'194'304;
constexpr int watchdogMs = 200;

struct Progress {
    LyricsEngine::Job &job;
    qint64 total;
    void set(qint64 bytes) const
    {
        job.progress.store(total > 0 ? double(bytes) / double(total) : 1.0);
    }
};

enum class HashEnd { Complete, Unreadable, Cancelled };

// Feeds the whole file to the hasher in pieces, reporting (done + bytes read) as progress.
HashEnd hashFile(const QString &path, QCryptographicHash &hasher, LyricsEngine::Job &job,
                 const Progress &progress, qint64 done)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return HashEnd::Unreadable;
    const qint64 size = file.size();
    qint64 read = 0;
    while (read < size) {
        if (job.cancelled())
            return HashEnd::Cancelled;
        const QByteArray piece = file.read(hashPiece);
        if (piece.isEmpty())
            return HashEnd::Unreadable;
        hasher.addData(piece);
        read += piece.size();
        progress.set(done + read);
    }
    return job.cancelled() ? HashEnd::Cancelled : HashEnd::Complete;
}

// One GET of a model file into its partial file.
struct Fetch {
    QString reason; // why the transfer was stopped by us
    qint64 received = 0;
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
};

Fetch fetchInto(QNetworkAccessManager &net, const QUrl &url, qint64 offset, QFile &partial,
                QCryptographicHash &hasher, LyricsEngine::Job &job, const Progress &progress,
                qint64 done, const LyricsDownloadOptions &options)
{
    Fetch f;
    f.received = offset;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("ZOMO"));
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');

    QEventLoop loop;
    QNetworkReply *reply = net.get(request);
    qint64 lastActivity = options.clockMs();

    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray data = reply->readAll();
        // Only the body of the file itself goes into the partial file: an error page, or a
        // whole file sent in answer to a resume, would corrupt what is kept for the next try.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299 || (offset > 0 && status != 206))
            return;
        if (data.isEmpty())
            return;
        const qint64 written = partial.write(data);
        if (written != data.size()) {
            f.reason = QStringLiteral("disk full?");
            reply->abort();
            return;
        }
        hasher.addData(data);
        f.received += data.size();
        lastActivity = options.clockMs();
        progress.set(done + f.received);
    });
    QTimer watchdog;
    watchdog.setInterval(watchdogMs);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        if (job.cancelled()) {
            reply->abort();
        } else if (options.clockMs() - lastActivity > options.stallLimitMs) {
            f.reason = QStringLiteral("no data for 60 s");
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    watchdog.start();
    if (!reply->isFinished())
        loop.exec();
    watchdog.stop();

    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.error = reply->error();
    f.errorText = reply->errorString();
    delete reply;
    partial.close();
    return f;
}

} // namespace

QString lyricsModelBaseUrl()
{
    const QString fromEnv = qEnvironmentVariable("ZOMO_LYRICS_MODEL_URL");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStringLiteral("https://huggingface.co/onnx-community/"
                          "whisper-large-v3-turbo_timestamped/resolve/"
                          "b3f77bf9a8c4d5ea3415827033d1ffea7955fd9a/");
}

void downloadLyricsModel(const std::shared_ptr<LyricsEngine::Job> &jobPtr, const QString &folder,
                         const LyricsDownloadOptions &optionsIn)
{
    LyricsEngine::Job &job = *jobPtr;
    LyricsDownloadOptions options = optionsIn;
    if (!options.clockMs) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        options.clockMs = [timer] { return timer->elapsed(); };
    }
    const Progress progress{job, lyricsModelBytes(options.files)};
    const QDir dir(folder);
    QNetworkAccessManager net;
    qint64 done = 0;

    for (const LyricsModelFile &file : options.files) {
        const QString finalPath = dir.filePath(file.name);
        const QString partialPath = finalPath + QStringLiteral(".part");
        const QString shortName = QFileInfo(finalPath).fileName();
        QCryptographicHash hasher(QCryptographicHash::Sha256);

        // A file whose digest is not known can be neither accepted nor fetched: nothing on disk
        // is deleted for it and no request is made.
        if (file.sha256.isEmpty()) {
            if (job.cancelled())
                return job.fail(QStringLiteral("cancelled"));
            return job.fail(QStringLiteral("%1: checksum mismatch").arg(shortName));
        }

        if (QFileInfo(finalPath).isFile() && QFileInfo(finalPath).size() == file.size) {
            job.setStage(QStringLiteral("Checking %1").arg(shortName));
            const HashEnd end = hashFile(finalPath, hasher, job, progress, done);
            if (end == HashEnd::Cancelled)
                return job.fail(QStringLiteral("cancelled"));
            if (end == HashEnd::Complete && hasher.result().toHex() == file.sha256) {
                done += file.size;
                continue;
            }
            QFile::remove(finalPath);
            hasher.reset();
        }

        qint64 offset = 0;
        const QFileInfo partialInfo(partialPath);
        if (partialInfo.isFile()) {
            if (partialInfo.size() >= file.size) {
                QFile::remove(partialPath);
            } else if (partialInfo.size() > 0) {
                if (hashFile(partialPath, hasher, job, progress, done) == HashEnd::Complete) {
                    offset = partialInfo.size();
                } else {
                    QFile::remove(partialPath);
                    hasher.reset();
                }
            }
        }
        if (job.cancelled())
            return job.fail(QStringLiteral("cancelled"));

        QFile partial(partialPath);
        const QIODevice::OpenMode mode = offset > 0 ? QIODevice::WriteOnly | QIODevice::Append
                                                    : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!partial.open(mode))
            return job.fail(QStringLiteral("cannot write %1").arg(partialPath));

        job.setStage(QStringLiteral("Downloading %1").arg(shortName));
        const QUrl url(lyricsModelBaseUrl() + file.name);
        const Fetch f = fetchInto(net, url, offset, partial, hasher, job, progress, done, options);

        if (job.cancelled())
            return job.fail(QStringLiteral("cancelled"));
        if (!f.reason.isEmpty())
            return job.fail(QStringLiteral("download stopped: %1").arg(f.reason));
        if (f.error != QNetworkReply::NoError)
            return job.fail(QStringLiteral("download failed: %1").arg(f.errorText));
        if (offset > 0 && f.status != 206) {
            QFile::remove(partialPath);
            return job.fail(QStringLiteral("server ignored resume - try again"));
        }
        if (f.received != file.size) {
            return job.fail(QStringLiteral("%1: got %2 of %3 bytes")
                                .arg(shortName)
                                .arg(f.received)
                                .arg(file.size));
        }
        if (hasher.result().toHex() != file.sha256) {
            QFile::remove(partialPath);
            return job.fail(QStringLiteral("%1: checksum mismatch").arg(shortName));
        }
        if (QFile::exists(finalPath))
            QFile::remove(finalPath);
        if (!QFile::rename(partialPath, finalPath))
            return job.fail(QStringLiteral("cannot rename %1").arg(partialPath));
        done += file.size;
    }

    QSaveFile proof(dir.filePath(QString::fromLatin1(lyricsModelProofName)));
    const QByteArray manifest = lyricsModelManifest(options.files);
    if (!proof.open(QIODevice::WriteOnly) || proof.write(manifest) != manifest.size() ||
        !proof.commit()) {
        return job.fail(QStringLiteral("cannot write verified.sha256"));
    }
    job.progress.store(1.0);
    job.succeed(QString(), false);
}
