#include "net/synctransfer.h"

#include "bake/showmediascanner.h"
#include "media/mediaprobe.h"
#include "net/pairingcode.h"
#include "net/transferframes.h"
#include "services/atomicfile.h"
#include "services/pathtools.h"
#include "services/pendingreplacements.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>
#include <utility>

ZM_QML_TYPE(SyncTransfer);

namespace
{
constexpr int tries = 3;
constexpr qint64 block = 1024 * 1024;
constexpr double mib = 1048576.0;
constexpr qint64 keepFree = 64ll * 1024 * 1024;
constexpr int pairingLimitMs = 5000;
constexpr int connectLimitMs = 10000;
constexpr int socketBufferBytes = 4 * 1024 * 1024;
constexpr qint64 socketReadBufferBytes = 256 * 1024;

QString listeningText(int port)
{
    return QStringLiteral("listening :%1").arg(port);
}

// The folder of a path made from a folder and a relative path, cleaned, with a trailing "/"
// only for the containment test.
bool staysInside(const QString &path, const QString &folder)
{
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

QJsonObject readShowJson(const QString &showFile)
{
    QFile file(showFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QJsonDocument::fromJson(bytes).object();
}

qint64 fakeFreeBytes(bool *set)
{
    const QByteArray text = qgetenv("ZOMO_SYNC_FAKE_FREE");
    *set = !text.isEmpty();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

int configuredListenPort()
{
    const QByteArray text = qgetenv("ZOMO_SYNC_PORT");
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 && value < 65536 ? value : transferPort;
}

struct Failure {
    int count = 0;
    qint64 lastMs = 0;
};
} // namespace

// One run of the pusher's side of the exchange (a push or a check).
struct SyncTransfer::Exchange {
    QString host;
    int port = 0;
    QString dir;
    QString name;
    QString mode;
    QString code;
    bool check = false;
    std::atomic<bool> *cancel = nullptr;
    // Results the check reports.
    QList<FileRecord> offered;
    QStringList requested;
    QStringList waiting;
};

// The receiving side of one connection after pairing.
struct SyncTransfer::Connection {
    QString folder;
    QString mode;
    QString showFile;
    bool check = false;
    QHash<QString, qint64> requested;
    int requestedCount = 0;
    int filesDone = 0;
    double mbDone = 0;
    double mbTotal = 0;
    TransferAbort abort;
    // The receiver's steady clock (ms), on which a peer that stops mid-file is timed.
    std::function<qint64()> clock;
    // Folders whose new entries are not on disk yet: each is synced once before the push is
    // confirmed (and when it ends otherwise), not once per file.
    QSet<QString> unsyncedFolders;
    void syncFolders()
    {
        for (const QString &folder : std::as_const(unsyncedFolders))
            syncFolder(folder);
        unsyncedFolders.clear();
    }
};

SyncTransfer::SyncTransfer(QObject *parent) : QObject(parent)
{
    m_swapTimer.setInterval(1000);
    connect(&m_swapTimer, &QTimer::timeout, this, &SyncTransfer::swapPendingFiles);
    m_swapTimer.start();
}

SyncTransfer::~SyncTransfer()
{
    m_run = false;
    m_pushCancel = true;
    m_checkCancel = true;
    {
        QMutexLocker lock(&m_keyMutex);
        m_keyWanted.clear();
    }
    for (std::thread *t : {&m_serverThread, &m_pushThread, &m_checkThread, &m_keyThread}) {
        if (t->joinable())
            t->join();
    }
}

int SyncTransfer::livePort() const
{
    return m_bound.load() ? m_listenPort.load() : 0;
}

void SyncTransfer::setPin(const QString &text)
{
    const QString value = normalizePairingCode(text).left(8);
    if (value == m_pin)
        return;
    m_pin = value;
    if (isValidPairingCode(value)) {
        // A key derivation takes about half a second: the interface must not stand still
        // meanwhile. Until it is done, the show network keeps the previous code.
        QMutexLocker lock(&m_keyMutex);
        m_keyWanted = value;
        if (!m_keyRunning) {
            m_keyRunning = true;
            lock.unlock();
            if (m_keyThread.joinable())
                m_keyThread.join();
            m_keyThread = std::thread(&SyncTransfer::deriveCodeKeys, this);
        }
    } else {
        setCurrentPairingCode(value);
    }
    if (!m_receiveFolder.isEmpty()) {
        if (m_serverOn)
            stopServer();
        if (isValidPairingCode(value))
            startServer(m_receiveFolder);
        else
            m_status = QStringLiteral("pairing code incomplete - receiver stopped; enter the "
                                      "8-character code from the master");
    }
    emit stateChanged();
}

void SyncTransfer::deriveCodeKeys()
{
    for (;;) {
        QString code;
        {
            QMutexLocker lock(&m_keyMutex);
            if (m_keyWanted.isEmpty()) {
                m_keyRunning = false;
                return;
            }
            code = std::exchange(m_keyWanted, QString());
        }
        deriveShowLinkKey(code); // remembered: setting the code below derives nothing
        QMetaObject::invokeMethod(
            this,
            [this, code] {
                if (m_pin == code)
                    setCurrentPairingCode(code);
            },
            Qt::QueuedConnection);
    }
}

bool SyncTransfer::derivingKey()
{
    QMutexLocker lock(&m_keyMutex);
    return m_keyRunning;
}

bool SyncTransfer::pinOk() const
{
    return isValidPairingCode(m_pin);
}

QString SyncTransfer::pinPretty() const
{
    return prettyPairingCode(m_pin);
}

QString SyncTransfer::newPin()
{
    setPin(newPairingCode());
    return m_pin;
}

void SyncTransfer::postLog(const QString &line)
{
    qInfo("[sync] %s", qUtf8Printable(line));
    QMetaObject::invokeMethod(
        this, [this, line] { emit logLine(line); }, Qt::QueuedConnection);
}

void SyncTransfer::postStatus(const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            m_status = text;
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

void SyncTransfer::postPair(int state, const QString &peer)
{
    QMetaObject::invokeMethod(
        this,
        [this, state, peer] {
            m_pairState = state;
            m_pairPeer = peer;
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

void SyncTransfer::postReceiving(bool on)
{
    QMetaObject::invokeMethod(
        this,
        [this, on] {
            m_receiving = on;
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

void SyncTransfer::postProgress(const QString &who, int done, int total, double mbDone,
                                double mbTotal, const QString &file)
{
    QMetaObject::invokeMethod(
        this, [=, this] { emit progress(who, done, total, mbDone, mbTotal, file); },
        Qt::QueuedConnection);
}

void SyncTransfer::startServer(const QString &baseFolder)
{
    if (m_serverOn)
        stopServer();
    if (baseFolder.trimmed().isEmpty()) {
        m_status = QStringLiteral("no backup folder");
        emit stateChanged();
        return;
    }
    m_receiveFolder = baseFolder;
    if (!isValidPairingCode(m_pin)) {
        m_status = QStringLiteral("enter the 8-character pairing code from the master first");
        emit stateChanged();
        return;
    }
    m_pairState = 0;
    m_pairPeer.clear();
    m_run = true;
    m_serverOn = true;
    if (m_serverThread.joinable())
        m_serverThread.join();
    m_serverThread = std::thread(&SyncTransfer::serverLoop, this, m_pin, baseFolder);
    emit stateChanged();
}

void SyncTransfer::stopServer()
{
    if (!m_serverOn && !m_serverThread.joinable())
        return;
    m_run = false;
    if (m_serverThread.joinable())
        m_serverThread.join();
    m_serverOn = false;
    m_bound = false;
    m_pairState = 0;
    m_pairPeer.clear();
    m_status = QStringLiteral("idle");
    emit stateChanged();
}

void SyncTransfer::stopIncoming()
{
    m_stopIncoming = true;
}

void SyncTransfer::watchTarget(const QString &target)
{
    QMutexLocker lock(&m_swapMutex);
    m_watch.insert(target);
}

void SyncTransfer::serverLoop(QString code, QString folder)
{
    QTcpServer server;
    const int wanted = configuredListenPort();
    if (!server.listen(QHostAddress::AnyIPv4, quint16(wanted))) {
        m_bound = false;
        const QString error = server.errorString();
        postLog(QStringLiteral("server bind :%1 FAILED: %2").arg(wanted).arg(error));
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                m_serverOn = false;
                m_pairState = 0;
                m_status = QStringLiteral("bind failed: %1 — retrying").arg(error);
                emit stateChanged();
            },
            Qt::QueuedConnection);
        return;
    }
    const int port = server.serverPort();
    m_listenPort = port;
    m_bound = true;
    postPair(1, QString());
    postLog(QStringLiteral("backup server listening :%1 -> %2").arg(port).arg(folder));
    postStatus(listeningText(port));
    const QByteArray key = deriveShowLinkKey(code);
    QHash<QString, Failure> failures;
    QElapsedTimer elapsed;
    elapsed.start();
    const std::function<qint64()> clock =
        m_clockForTest ? m_clockForTest
                       : std::function<qint64()>([&elapsed] { return elapsed.elapsed(); });
    while (m_run.load()) {
        if (!server.waitForNewConnection(200))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket)
            continue;
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, socketBufferBytes);
        // Small frames answer each other: none may wait for a delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Frames go through the socket object; file bytes mostly do not (readStraight), so its
        // buffer need not hold megabytes of them only for them to be copied again.
        socket->setReadBufferSize(socketReadBufferBytes);
        const QString peer = socket->peerAddress().toString();
        // Refuse a peer that failed the pairing check a moment ago.
        const auto it = failures.constFind(peer);
        if (it != failures.constEnd() && it->count > 0) {
            const qint64 pause = it->count < 5 ? 1000 : 30000;
            if (clock() - it->lastMs < pause) {
                socket->abort();
                if (failures.size() > 256)
                    failures.clear();
                continue;
            }
        }
        if (failures.size() > 256)
            failures.clear();
        m_stopIncoming = false;
        bool stopped = false;
        bool ok = false;
        QString receivedFile;
        const int result = handleConnection(*socket, key, folder, peer, clock, &receivedFile);
        if (result < 0) {
            Failure &f = failures[peer];
            ++f.count;
            f.lastMs = clock();
        } else if (result > 0) {
            failures.remove(peer);
        }
        ok = result == 2;
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(200);
        stopped = m_stopIncoming.exchange(false);
        QMetaObject::invokeMethod(
            this,
            [this, ok, stopped, port, receivedFile] {
                m_receiving = false;
                if (ok)
                    m_status = QStringLiteral("received -> listening :%1").arg(port);
                else if (stopped)
                    m_status = QStringLiteral("STOPPED here — waiting for the next sync");
                else
                    m_status = listeningText(port);
                emit stateChanged();
                if (ok && !receivedFile.isEmpty())
                    emit received(receivedFile);
            },
            Qt::QueuedConnection);
    }
    server.close();
    postLog(QStringLiteral("backup server stopped"));
}

int SyncTransfer::handleConnection(QTcpSocket &socket, const QByteArray &key, const QString &folder,
                                   const QString &peer, const std::function<qint64()> &clock,
                                   QString *receivedFile)
{
    const qint64 acceptedMs = clock();
    const TransferAbort abort = [this] { return !m_run.load() || m_stopIncoming.load(); };
    const TransferAbort pairingAbort = [&] {
        return abort() || clock() - acceptedMs >= pairingLimitMs;
    };

    const QByteArray ownNonce = newTransferNonce();
    QJsonObject aut{{QStringLiteral("nonce"), QString::fromLatin1(ownNonce)}};
    if (!writeFrame(socket, "AUT2", compactJson(aut), pairingAbort))
        return 0;
    QByteArray tag;
    QByteArray payload;
    if (!readFrame(socket, tag, payload, pairingAbort, transferFirstFrameMax)) {
        postLog(QStringLiteral("rejected %1: no pairing proof in time").arg(peer));
        return -1;
    }
    if (tag == "PROV") {
        postLog(QStringLiteral("rejected %1: that master runs an older ZOMO - update every "
                               "machine of the show")
                    .arg(peer));
        postPair(4, peer);
        return -1;
    }
    const QJsonObject prv = payloadObject(payload);
    const QByteArray theirNonce = acceptNonce(prv.value(QStringLiteral("nonce")).toString());
    const QByteArray proof = decodeProof(prv.value(QStringLiteral("proof")).toString());
    const bool right =
        tag == "PRV2" && !theirNonce.isEmpty() && !key.isEmpty() &&
        constantTimeEquals(pairingProof(key, transferPusherTag, ownNonce, theirNonce), proof);
    if (!right) {
        postLog(QStringLiteral("rejected %1: WRONG PAIRING CODE").arg(peer));
        postPair(3, peer);
        return -1;
    }
    const QByteArray answer = pairingProof(key, transferReceiverTag, theirNonce, ownNonce);
    QJsonObject aok{{QStringLiteral("proof"), QString::fromLatin1(answer.toHex())}};
    if (!writeFrame(socket, "AOK2", compactJson(aok), pairingAbort))
        return 0;
    postPair(2, peer);

    if (!readFrame(socket, tag, payload, abort, transferFrameMax) || tag != "HELO") {
        postLog(QStringLiteral("bad HELO"));
        return 1;
    }
    const QJsonObject helo = payloadObject(payload);
    Connection conn;
    conn.abort = abort;
    conn.clock = clock;
    const QString showName = sanitizeShowName(helo.value(QStringLiteral("project")).toString());
    conn.mode = helo.value(QStringLiteral("mode")).toString();
    conn.showFile = helo.value(QStringLiteral("zomo")).toString();
    conn.check = helo.value(QStringLiteral("check")).toBool();
    if (!conn.check) {
        postLog(QStringLiteral("incoming sync from %1").arg(peer));
        postReceiving(true);
    }
    conn.folder = QDir::cleanPath(folder + QLatin1Char('/') + showName);
    if (!staysInside(conn.folder, folder)) {
        postLog(QStringLiteral("refused: the show name leads outside the receive folder"));
        return 1;
    }
    QDir().mkpath(conn.folder);

    if (!readFrame(socket, tag, payload, abort, transferFrameMax) || tag != "MANI") {
        postLog(QStringLiteral("bad MANI"));
        return 1;
    }
    const QList<TransferManifestEntry> entries = readManifestEntries(payloadObject(payload));
    QJsonArray need;
    qint64 required = 0;
    for (const TransferManifestEntry &entry : entries) {
        if (!isSafeRelativePath(entry.rel))
            continue;
        const QString target = conn.folder + QLatin1Char('/') + entry.rel;
        if (!staysInside(target, conn.folder))
            continue;
        const QString staged = target + QLatin1String(parkedSuffix);
        const QFileInfo have(target);
        bool differs =
            conn.mode == QLatin1String("force") || !have.exists() || have.size() != entry.size;
        if (!differs) {
            if (conn.mode == QLatin1String("hash"))
                differs = entry.hash != contentHash(target, abort);
            else
                differs = std::llabs(have.lastModified().toSecsSinceEpoch() - entry.mtime) > 2;
        }
        const QFileInfo parked(staged);
        if (differs) {
            if (have.exists() && parked.exists() && parked.size() == entry.size &&
                std::llabs(parked.lastModified().toSecsSinceEpoch() - entry.mtime) <= 2) {
                setPendingReplacement(target, true);
                watchTarget(target);
                continue;
            }
            if (!conn.requested.contains(entry.rel)) {
                need.append(entry.rel);
                required += entry.size;
            }
            conn.requested.insert(entry.rel, entry.size);
        } else if (parked.exists()) {
            setPendingReplacement(target, false);
            watchTarget(target);
        }
    }
    conn.requestedCount = int(need.size());

    bool fakeSet = false;
    qint64 free = fakeFreeBytes(&fakeSet);
    if (!fakeSet) {
        const QStorageInfo volume(conn.folder);
        free = volume.isValid() ? volume.bytesAvailable() : -1;
    }
    if (!(required < 1 || free < 0 || free >= required + keepFree)) {
        QJsonObject fail{{QStringLiteral("reason"), QStringLiteral("space")},
                         {QStringLiteral("need"), double(required)},
                         {QStringLiteral("free"), double(free)},
                         {QStringLiteral("files"), conn.requestedCount}};
        writeFrame(socket, "FAIL", compactJson(fail), abort);
        const QString needText = formatByteSize(required);
        const QString freeText = formatByteSize(free);
        postLog(QStringLiteral("NO SPACE: need %1, free %2 — refused before writing anything")
                    .arg(needText, freeText));
        postStatus(QStringLiteral("OUT OF DISK SPACE — need %1, free %2").arg(needText, freeText));
        return 1;
    }
    if (!writeFrame(socket, "NEED", compactJson({{QStringLiteral("files"), need}}), abort) ||
        conn.check)
        return 1;
    postLog(
        QStringLiteral("diff: need %1 / %2 files").arg(conn.requestedCount).arg(entries.size()));
    conn.mbTotal = double(required) / mib;

    bool complete = false;
    for (;;) {
        if (abort())
            break;
        if (!readFrame(socket, tag, payload, abort, transferFrameMax))
            break;
        if (tag == "DONE") {
            conn.syncFolders();
            if (conn.requested.isEmpty()) {
                if (writeFrame(socket, "OKAY", QByteArray(), abort)) {
                    complete = true;
                    if (!conn.showFile.isEmpty())
                        *receivedFile =
                            conn.folder + QLatin1Char('/') + QFileInfo(conn.showFile).fileName();
                }
            } else {
                postLog(QStringLiteral("receive incomplete: %1 requested file(s) never came")
                            .arg(conn.requested.size()));
            }
            break;
        }
        if (tag != "FILE" || !receiveFile(socket, conn, payloadObject(payload)))
            break;
    }
    conn.syncFolders();
    if (complete)
        return 2;
    if (m_stopIncoming.load())
        postLog(QStringLiteral("receive STOPPED by this machine — %1 of %2 file(s) kept")
                    .arg(conn.filesDone)
                    .arg(conn.requestedCount));
    else
        postLog(QStringLiteral("receive aborted"));
    return 1;
}

bool SyncTransfer::receiveFile(QTcpSocket &socket, Connection &conn, const QJsonObject &head)
{
    const QString rel = head.value(QStringLiteral("rel")).toString();
    const qint64 size = transferWholeNumber(head.value(QStringLiteral("size")));
    const qint64 mtime = transferWholeNumber(head.value(QStringLiteral("mtime")));
    const QString target = conn.folder + QLatin1Char('/') + rel;
    if (!isSafeRelativePath(rel) || !staysInside(target, conn.folder))
        return false;
    const auto it = conn.requested.constFind(rel);
    if (it == conn.requested.constEnd() || it.value() != size) {
        postLog(QStringLiteral("refused a file that was not requested (or of another size): %1")
                    .arg(rel));
        return false;
    }
    conn.requested.remove(rel);
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString temp = target + QLatin1String(textTempSuffix);
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    const auto fail = [&] {
        out.close();
        QFile::remove(temp);
        return false;
    };
    // One buffer of at most 1 MiB; the bytes come straight off the connection into it.
    QByteArray buffer(qsizetype(std::min(size, block)), Qt::Uninitialized);
    qint64 left = size;
    qint64 got = 0;
    // At most one report per 4 MiB within a file, besides the one when it is complete.
    double lastReport = conn.mbDone;
    TransferStall stall{conn.clock, conn.clock()};
    while (left > 0) {
        if (conn.abort())
            return fail();
        const qint64 piece = std::min(left, block);
        if (!readStraight(socket, buffer.data(), piece, conn.abort, &stall))
            return fail();
        if (out.write(buffer.constData(), piece) != piece) {
            postLog(QStringLiteral("write failed — disk full? %1").arg(rel));
            postStatus(QStringLiteral("WRITE FAILED — disk full?"));
            return fail();
        }
        left -= piece;
        got += piece;
        const double mbNow = conn.mbDone + double(got) / mib;
        if (mbNow - lastReport >= 4.0) {
            lastReport = mbNow;
            postProgress(QStringLiteral("recv"), conn.filesDone, conn.requestedCount, mbNow,
                         conn.mbTotal, rel);
        }
    }
    if (!out.flush())
        return fail();
    out.setFileTime(QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC),
                    QFileDevice::FileModificationTime);
    out.close();
    QString message;
    const QString staged = target + QLatin1String(parkedSuffix);
    const bool hadStaged = QFileInfo::exists(staged);
    conn.unsyncedFolders.insert(QFileInfo(target).absolutePath());
    switch (placeReceivedFile(temp, target, &message, FolderSync::ByCaller)) {
    case Placement::Replaced:
        if (hadStaged)
            watchTarget(target);
        break;
    case Placement::Parked:
        watchTarget(target);
        postLog(QStringLiteral("playing here - the new version goes on air now; the file itself "
                               "is replaced once it is free: %1")
                    .arg(rel));
        break;
    case Placement::Failed:
        postLog(QStringLiteral("could not put the received file in place (locked?), the old one "
                               "is intact: %1")
                    .arg(rel));
        return false;
    }
    ++conn.filesDone;
    conn.mbDone += double(size) / mib;
    postProgress(QStringLiteral("recv"), conn.filesDone, conn.requestedCount, conn.mbDone,
                 conn.mbTotal, rel);
    return true;
}

QList<SyncTransfer::FileRecord> SyncTransfer::listShowFiles(const QString &projectDir)
{
    QList<FileRecord> records;
    const QString root = QFileInfo(projectDir).absoluteFilePath();
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(root).relativeFilePath(info.absoluteFilePath());
        if (rel.startsWith(QLatin1String("backups/")) || rel.contains(QLatin1String("/backups/")) ||
            rel.startsWith(QLatin1String("PROXY/"), Qt::CaseInsensitive) ||
            rel.endsWith(QLatin1String(".zomo_snap")) || rel.endsWith(QLatin1String(".zomotmp")) ||
            rel.endsWith(QLatin1String(".zomonext")) || rel.endsWith(QLatin1String(".log")))
            continue;
        records.append(
            {rel, info.absoluteFilePath(), info.size(), info.lastModified().toSecsSinceEpoch()});
    }
    return records;
}

QList<SyncTransfer::FileRecord> SyncTransfer::offeredFiles(const QString &host, const QString &dir,
                                                           bool logSkips)
{
    QList<FileRecord> records = listShowFiles(dir);
    QStringList extras;
    {
        QMutexLocker lock(&m_transferMutex);
        extras = m_extraFiles;
    }
    QSet<QString> seen;
    for (const FileRecord &r : records)
        seen.insert(r.rel.toLower());
    for (const QString &extra : extras) {
        if (!relativeUnder(extra, dir).isEmpty())
            continue;
        const QString path = cleanLocalPath(extra);
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile())
            continue;
        const QString rel = syncExtRelPath(path);
        if (seen.contains(rel.toLower()))
            continue;
        seen.insert(rel.toLower());
        records.append({rel, path, info.size(), info.lastModified().toSecsSinceEpoch()});
    }
    QSet<QString> skip;
    {
        QMutexLocker lock(&m_transferMutex);
        skip = m_skipTable.value(host);
    }
    if (!skip.isEmpty()) {
        const qsizetype before = records.size();
        records.removeIf([&](const FileRecord &r) { return skip.contains(r.absPath.toLower()); });
        const qsizetype dropped = before - records.size();
        if (dropped > 0 && logSkips)
            postLog(QStringLiteral("%1: %2 file(s) not needed by this node are not sent")
                        .arg(host)
                        .arg(dropped));
    }
    return records;
}

QString SyncTransfer::xferOnce(Exchange &ex)
{
    const TransferAbort abort = [&ex] { return ex.cancel->load(); };
    ex.offered = offeredFiles(ex.host, ex.dir, !ex.check);
    if (ex.offered.isEmpty())
        return QStringLiteral("no files in project folder");
    QTcpSocket socket;
    socket.connectToHost(ex.host, quint16(ex.port));
    if (!socket.waitForConnected(connectLimitMs))
        return QStringLiteral("cannot connect to %1:%2").arg(ex.host).arg(ex.port);
    // Room for several blocks in flight, so that reading the next block overlaps sending.
    socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, socketBufferBytes);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!ex.check)
        postLog(QStringLiteral("connected to %1:%2, %3 files")
                    .arg(ex.host)
                    .arg(ex.port)
                    .arg(ex.offered.size()));

    QByteArray tag;
    QByteArray payload;
    if (!readFrame(socket, tag, payload, abort, transferFirstFrameMax))
        return QStringLiteral("PAIRING: no handshake from %1").arg(ex.host);
    if (tag == "AUTH")
        return QStringLiteral("PAIRING: that machine runs an older ZOMO - update every machine "
                              "of the show");
    if (tag != "AUT2")
        return QStringLiteral("PAIRING: no handshake - is that a ZOMO backup?");
    const QByteArray key = deriveShowLinkKey(ex.code);
    if (key.isEmpty())
        return QStringLiteral("PAIRING: no pairing code on this machine");
    const QByteArray theirNonce =
        acceptNonce(payloadObject(payload).value(QStringLiteral("nonce")).toString());
    if (theirNonce.isEmpty())
        return QStringLiteral("PAIRING: bad handshake");
    const QByteArray ownNonce = newTransferNonce();
    const QByteArray proof = pairingProof(key, transferPusherTag, theirNonce, ownNonce);
    const QJsonObject prv{{QStringLiteral("nonce"), QString::fromLatin1(ownNonce)},
                          {QStringLiteral("proof"), QString::fromLatin1(proof.toHex())}};
    if (!writeFrame(socket, "PRV2", compactJson(prv), abort))
        return QStringLiteral("PAIRING: send failed");
    if (!readFrame(socket, tag, payload, abort, transferFirstFrameMax) || tag != "AOK2")
        return QStringLiteral("PAIRING: rejected by the backup - check the pairing code");
    const QByteArray expected = pairingProof(key, transferReceiverTag, ownNonce, theirNonce);
    if (!constantTimeEquals(
            expected,
            decodeProof(payloadObject(payload).value(QStringLiteral("proof")).toString())))
        return QStringLiteral("PAIRING: that machine could not prove the pairing code - nothing "
                              "was sent");
    if (!ex.check)
        postLog(QStringLiteral("pairing code accepted both ways"));

    QJsonObject helo{{QStringLiteral("project"), ex.name},
                     {QStringLiteral("zomo"), ex.name + QStringLiteral(".zomo")},
                     {QStringLiteral("mode"), ex.mode},
                     {QStringLiteral("count"), int(ex.offered.size())}};
    if (ex.check)
        helo.insert(QStringLiteral("check"), true);
    if (!writeFrame(socket, "HELO", compactJson(helo), abort))
        return QStringLiteral("send HELO failed");
    QJsonArray files;
    const bool hashing = ex.mode == QLatin1String("hash");
    for (const FileRecord &r : std::as_const(ex.offered)) {
        QJsonObject o{{QStringLiteral("rel"), r.rel},
                      {QStringLiteral("size"), double(r.size)},
                      {QStringLiteral("mtime"), double(r.mtime)}};
        if (hashing)
            o.insert(QStringLiteral("hash"), QString::number(contentHash(r.absPath, abort)));
        files.append(o);
    }
    if (!writeFrame(socket, "MANI", compactJson({{QStringLiteral("files"), files}}), abort))
        return QStringLiteral("send MANI failed");
    if (!readFrame(socket, tag, payload, abort, transferFrameMax))
        return QStringLiteral("no NEED reply");
    const QJsonObject answer = payloadObject(payload);
    if (tag == "FAIL") {
        const QString reason = answer.value(QStringLiteral("reason")).toString();
        if (reason == QLatin1String("space"))
            return QStringLiteral("no space on the backup: %1 file(s) need %2, only %3 free")
                .arg(answer.value(QStringLiteral("files")).toInt())
                .arg(formatByteSize(transferWholeNumber(answer.value(QStringLiteral("need")))),
                     formatByteSize(transferWholeNumber(answer.value(QStringLiteral("free")))));
        return QStringLiteral("backup refused: %1").arg(reason);
    }
    if (tag != "NEED")
        return QStringLiteral("no NEED reply");
    for (const QJsonValue &v : answer.value(QStringLiteral("files")).toArray())
        ex.requested.append(v.toString());
    for (const QJsonValue &v : answer.value(QStringLiteral("wait")).toArray())
        ex.waiting.append(v.toString());
    if (ex.check)
        return {};

    const QSet<QString> wanted(ex.requested.cbegin(), ex.requested.cend());
    m_changed = int(ex.requested.size());
    double totalMb = 0;
    for (const FileRecord &r : std::as_const(ex.offered)) {
        if (wanted.contains(r.rel))
            totalMb += double(r.size) / mib;
    }
    postLog(QStringLiteral("sending %1 changed files (%2 MB)")
                .arg(ex.requested.size())
                .arg(totalMb, 0, 'f', 1));
    const int count = int(ex.requested.size());
    int done = 0;
    double doneMb = 0;
    for (const FileRecord &r : std::as_const(ex.offered)) {
        if (!wanted.contains(r.rel))
            continue;
        if (abort())
            return QStringLiteral("cancelled");
        QFile in(r.absPath);
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1").arg(r.rel);
        const QJsonObject head{{QStringLiteral("rel"), r.rel},
                               {QStringLiteral("size"), double(r.size)},
                               {QStringLiteral("mtime"), double(r.mtime)}};
        if (!writeFrame(socket, "FILE", compactJson(head), abort))
            return QStringLiteral("send FILE header failed");
        double lastReport = doneMb;
        const auto report = [&](qint64 sent) {
            const double mbNow = doneMb + double(sent) / mib;
            if (mbNow - lastReport >= 4.0) {
                lastReport = mbNow;
                postProgress(QStringLiteral("send"), done, count, mbNow, totalMb, r.rel);
            }
        };
        switch (sendFileBytes(socket, in.handle(), r.size, abort, report)) {
        case FileSend::Sent:
            break;
        case FileSend::Aborted:
            return QStringLiteral("cancelled");
        case FileSend::FileFault:
            return QStringLiteral("read error %1").arg(r.rel);
        case FileSend::ConnectionLost:
            return QStringLiteral("send data failed (connection lost)");
        }
        in.close();
        ++done;
        doneMb += double(r.size) / mib;
        postProgress(QStringLiteral("send"), done, count, doneMb, totalMb, r.rel);
    }
    if (!writeFrame(socket, "DONE", QByteArray(), abort))
        return QStringLiteral("send DONE failed");
    if (!readFrame(socket, tag, payload, abort, transferFrameMax) || tag != "OKAY")
        return QStringLiteral("no OKAY confirmation");
    m_lastWaiting = int(payloadObject(payload).value(QStringLiteral("wait")).toArray().size());
    socket.disconnectFromHost();
    return {};
}

void SyncTransfer::pushTo(const QString &host, int port, const QString &projectDir,
                          const QString &projectName, const QString &mode)
{
    if (m_busy) {
        qInfo("[sync] push ignored: busy");
        emit logLine(QStringLiteral("push ignored: busy"));
        return;
    }
    m_busy = true;
    m_changed = 0;
    m_status = QStringLiteral("syncing…");
    m_pushCancel = false;
    emit stateChanged();
    if (m_pushThread.joinable())
        m_pushThread.join();
    m_pushThread = std::thread(&SyncTransfer::pushLoop, this, host, port, projectDir, projectName,
                               mode, m_pin);
}

void SyncTransfer::pushLoop(QString host, int port, QString dir, QString name, QString mode,
                            QString code)
{
    bool ok = false;
    QString message;
    QString lastError;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (m_pushCancel.load()) {
            message = QStringLiteral("cancelled");
            break;
        }
        if (attempt > 1) {
            postStatus(QStringLiteral("connection lost — retry %1/%2…").arg(attempt).arg(tries));
            postLog(QStringLiteral("retry %1/%2 after: %3").arg(attempt).arg(tries).arg(lastError));
        }
        m_lastWaiting = 0;
        Exchange ex{host, port, dir, name, mode, code, false, &m_pushCancel, {}, {}, {}};
        const QString error = xferOnce(ex);
        if (error.isEmpty()) {
            ok = true;
            message = QStringLiteral("synced %1 changed file(s)").arg(m_changed.load());
            if (m_lastWaiting.load() > 0)
                message += QStringLiteral(" · %1 playing there now - in place the moment its cue "
                                          "leaves the air")
                               .arg(m_lastWaiting.load());
            break;
        }
        if (error == QLatin1String("cancelled") || error.startsWith(QLatin1String("no files")) ||
            error.startsWith(QLatin1String("no space")) ||
            error.startsWith(QLatin1String("backup refused"))) {
            message = error;
            break;
        }
        lastError = error;
        for (int i = 0; i < 15 && !m_pushCancel.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (attempt == tries)
            message = QStringLiteral("failed after %1 tries: %2").arg(tries).arg(error);
    }
    QMetaObject::invokeMethod(
        this,
        [this, ok, message] {
            m_busy = false;
            m_status = ok ? QStringLiteral("done") : QStringLiteral("failed: ") + message;
            emit finished(ok, message);
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

void SyncTransfer::checkTo(const QString &host, int port, const QString &projectDir,
                           const QString &projectName, const QString &mode)
{
    if (m_busy || m_checking)
        return;
    m_checking = true;
    m_checkCancel = false;
    emit stateChanged();
    if (m_checkThread.joinable())
        m_checkThread.join();
    m_checkThread = std::thread(&SyncTransfer::checkRun, this, host, port, projectDir, projectName,
                                mode, m_pin);
}

void SyncTransfer::checkRun(QString host, int port, QString dir, QString name, QString mode,
                            QString code)
{
    Exchange ex{host, port, dir, name, mode, code, true, &m_checkCancel, {}, {}, {}};
    const QString error = xferOnce(ex);
    const bool ok = error.isEmpty();
    double mbShow = 0;
    double mbBehind = 0;
    const QSet<QString> wanted(ex.requested.cbegin(), ex.requested.cend());
    for (const FileRecord &r : std::as_const(ex.offered)) {
        mbShow += double(r.size) / mib;
        if (wanted.contains(r.rel))
            mbBehind += double(r.size) / mib;
    }
    const int total = int(ex.offered.size());
    const int waiting = ok ? int(ex.waiting.size()) : 0;
    const int behind = ok ? int(ex.requested.size()) + waiting : 0;
    QStringList parts = ex.requested.mid(0, 5);
    if (ex.requested.size() > 5)
        parts.append(QStringLiteral("…"));
    for (const QString &rel : std::as_const(ex.waiting)) {
        if (parts.size() > 5)
            break;
        parts.append(rel + QStringLiteral(" (playing there - goes in place when its cue leaves "
                                          "the air)"));
    }
    const QString detail = parts.join(QStringLiteral(", "));
    if (ok && behind > 0)
        postLog(
            QStringLiteral("behind %1: %2 file(s) differ — %3").arg(host).arg(behind).arg(detail));
    const QString message = ok ? detail : error;
    QMetaObject::invokeMethod(
        this,
        [=, this] {
            m_checking = false;
            emit checked(host, ok, behind, total, ok ? mbBehind : 0, message, mbShow, waiting);
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

void SyncTransfer::cancel()
{
    m_pushCancel = true;
    m_checkCancel = true;
}

void SyncTransfer::setExtraFiles(const QStringList &absPaths)
{
    QMutexLocker lock(&m_transferMutex);
    m_extraFiles = absPaths;
}

void SyncTransfer::setSkipFor(const QString &host, const QStringList &absPaths)
{
    QSet<QString> set;
    for (const QString &entry : absPaths) {
        if (entry.isEmpty())
            continue;
        QString path = cleanLocalPath(entry);
        if (path.isEmpty())
            continue;
        set.insert(QFileInfo(path).absoluteFilePath().toLower());
    }
    QMutexLocker lock(&m_transferMutex);
    if (set.isEmpty())
        m_skipTable.remove(host);
    else
        m_skipTable.insert(host, set);
}

QStringList SyncTransfer::nodeSkipSrcs(const QString &showFile, const QString &nodeName)
{
    static QHash<QString, QStringList> cache;
    static QHash<QString, QPair<qint64, QSize>> sizes;
    const QFileInfo info(showFile);
    const QString key = info.absoluteFilePath().toLower() + QLatin1Char('|') +
                        QString::number(info.lastModified().toMSecsSinceEpoch()) +
                        QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                        nodeName;
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return hit.value();
    const QString showDir = info.absolutePath();
    const MediaSizeOf sizeOf = [&showDir](const QString &src) -> QSize {
        const QString path = QDir::isRelativePath(src) ? QDir(showDir).filePath(src) : src;
        const QFileInfo file(path);
        if (!file.isFile())
            return {};
        const QString lower = path.toLower();
        const qint64 mtime = file.lastModified().toMSecsSinceEpoch();
        const auto cached = sizes.constFind(lower);
        if (cached != sizes.constEnd() && cached->first == mtime)
            return cached->second;
        const QStringList wh = probeMediaSize(path).split(QLatin1Char('x'));
        QSize size;
        if (wh.size() == 2)
            size = QSize(wh[0].toInt(), wh[1].toInt());
        sizes.insert(lower, {mtime, size});
        return size;
    };
    const QStringList result = zmNodeSkipSrcs(readShowJson(showFile), nodeName, sizeOf);
    if (cache.size() > 64)
        cache.clear();
    cache.insert(key, result);
    return result;
}

QStringList SyncTransfer::showNodeNames(const QString &showFile)
{
    return showNodeOwners(readShowJson(showFile));
}

void SyncTransfer::swapPendingFiles()
{
    QSet<QString> watched;
    {
        QMutexLocker lock(&m_swapMutex);
        watched = m_watch;
    }
    for (const QString &target : std::as_const(watched)) {
        QString message;
        if (!settleParkedFile(target, &message))
            continue;
        if (!message.isEmpty()) {
            const QString line = QStringLiteral("the file that was playing is free now - the "
                                                "received version is in place: %1")
                                     .arg(QFileInfo(target).fileName());
            qInfo("[sync] %s", qUtf8Printable(line));
            emit logLine(line);
        }
        QMutexLocker lock(&m_swapMutex);
        m_watch.remove(target);
    }
}
