#include "bake/proxystore.h"

#include "bake/hapconverter.h"
#include "bake/showmediascanner.h"
#include "core/qmltypes.h"
#include "media/mediaprobe.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <thread>

ZM_QML_TYPE(ProxyStore);

namespace
{

QString cleanSlashed(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(p);
}

QString keyText(const QString &path)
{
    return QString::fromUtf8(proxySourceKey(path));
}

bool isOfferedHeight(int h)
{
    return h == 320 || h == 480 || h == 720 || h == 960 || h == 1080;
}

QSize parseSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    bool okW = false;
    bool okH = false;
    const int w = parts[0].toInt(&okW);
    const int h = parts[1].toInt(&okH);
    if (!okW || !okH)
        return {};
    return {w, h};
}

QString planSignature(const QString &showFile, int height)
{
    const QFileInfo fi(showFile);
    return fi.absoluteFilePath() + QLatin1Char('|') +
           QString::number(fi.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(fi.size()) + QLatin1Char('|') + QString::number(height);
}

// Runs on its own detached thread: touches nothing of the store but the alive flag.
void proxyPlanWorker(ProxyStore *store, std::shared_ptr<std::atomic<bool>> alive,
                     const QString &showFile)
{
    QByteArray text;
    {
        QFile f(showFile);
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
    }
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QJsonObject show = QJsonDocument::fromJson(text).object();
    const QString showDir = QFileInfo(showFile).absolutePath();
    MediaProbe probe;
    QHash<QString, QSize> cache;
    auto resolve = [&](const QString &path) {
        const QString p = QDir::fromNativeSeparators(path);
        return QDir::cleanPath(QDir::isRelativePath(p) ? showDir + QLatin1Char('/') + p : p);
    };
    auto sizeOf = [&](const QString &path) -> QSize {
        const QString abs = resolve(path);
        const auto it = cache.constFind(abs);
        if (it != cache.cend())
            return *it;
        QSize s = parseSize(probe.probeSize(abs));
        if (!s.isValid() || s.isEmpty())
            s = QSize(-1, -1);
        cache.insert(abs, s);
        return s;
    };
    const QStringList list = zmMasterProxySrcs(show, sizeOf);
    QVariantList items;
    for (const QString &path : list) {
        const QString abs = resolve(path);
        const QSize s = cache.value(abs, QSize(-1, -1));
        items.append(QVariant(QVariantList{abs, s.width(), s.height()}));
    }
    if (!alive->load())
        return;
    QMetaObject::invokeMethod(
        store,
        [store, alive, items]() {
            if (alive->load())
                store->applyPlan(items);
        },
        Qt::QueuedConnection);
}

} // namespace

bool isProxyVideo(const QString &path)
{
    static const QSet<QString> suffixes = {
        QStringLiteral("mov"), QStringLiteral("mp4"),  QStringLiteral("m4v"),
        QStringLiteral("avi"), QStringLiteral("mkv"),  QStringLiteral("mxf"),
        QStringLiteral("webm"), QStringLiteral("wmv"), QStringLiteral("mpg"),
        QStringLiteral("mpeg"), QStringLiteral("ts"),  QStringLiteral("m2ts"),
        QStringLiteral("mts")};
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return suffixes.contains(path.mid(dot + 1).toLower());
}

QString proxyKey(const QString &absPath)
{
    const QFileInfo fi(absPath);
    const QString text = keyText(absPath) + QLatin1Char('|') + QString::number(fi.size()) +
                         QLatin1Char('|') +
                         QString::number(fi.lastModified().toMSecsSinceEpoch());
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(10));
}

QSize proxySizeFor(int w, int h, int p)
{
    if (w <= 0 || h <= 0 || p <= 0 || p >= h)
        return {0, 0};
    const int outH = std::max(4, p / 4 * 4);
    const int outW =
        std::max(4, 4 * int(std::floor(double(w) * (double(p) / double(h)) * 0.25 + 0.5)));
    return {outW, outH};
}

ProxyStore::ProxyStore(QObject *parent)
    : QObject(parent), m_converter(new HapConverter(this)),
      m_alive(std::make_shared<std::atomic<bool>>(true))
{
    connect(m_converter, &HapConverter::progress, this, &ProxyStore::onConvertProgress);
    connect(m_converter, &HapConverter::finished, this, &ProxyStore::onConvertFinished);
    m_tick = new QTimer(this);
    m_tick->setInterval(500);
    connect(m_tick, &QTimer::timeout, this, &ProxyStore::onTick);
    m_tick->start();
}

ProxyStore::~ProxyStore()
{
    m_alive->store(false);
    setProxiesActive(false);
    // The converter's reports must not reach a half-destroyed store.
    disconnect(m_converter, nullptr, this, nullptr);
    if (!m_building.isEmpty())
        m_converter->cancel(m_building);
}

void ProxyStore::bump()
{
    ++m_rev;
    emit changed();
}

QStringList ProxyStore::originals() const
{
    QStringList out(m_originals.cbegin(), m_originals.cend());
    std::sort(out.begin(), out.end());
    return out;
}

void ProxyStore::setOriginals(const QStringList &list)
{
    m_originals.clear();
    ProxyKeySet published;
    for (const QString &s : list) {
        if (s.isEmpty())
            continue;
        m_originals.insert(s.toLower());
        published.insert(s.toLower().toUtf8());
    }
    publishProxyOriginals(std::move(published));
    bump();
}

void ProxyStore::cancelRunning()
{
    if (!m_building.isEmpty())
        cancelConversion(m_building);
}

void ProxyStore::dropAll()
{
    m_entries.clear();
    m_queue.clear();
    m_buildKey.clear();
    m_pausedKey.clear();
    m_building.clear();
    m_buildFrac = 0;
    m_planSignature.clear();
}

void ProxyStore::setHeight(int h)
{
    if (!isOfferedHeight(h))
        h = 0;
    if (h == m_height)
        return;
    cancelRunning();
    m_height = h;
    QStringList sources;
    for (const ProxyEntry &e : std::as_const(m_entries))
        sources.append(e.srcPath);
    dropAll();
    setProxiesActive(m_active && m_height > 0);
    for (const QString &src : std::as_const(sources))
        planSource(src, 0, 0);
    publishMap();
    bump();
}

void ProxyStore::setPaused(bool on)
{
    if (on == m_paused)
        return;
    m_paused = on;
    if (on && !m_buildKey.isEmpty()) {
        m_pausedKey = m_buildKey;
        cancelConversion(m_building);
        if (m_entries.contains(m_buildKey)) {
            m_queue.removeAll(m_buildKey);
            m_queue.prepend(m_buildKey);
        }
    }
    bump();
}

void ProxyStore::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    setProxiesActive(m_active && m_height > 0);
    if (!on)
        cancelRunning();
    publishMap();
    bump();
}

void ProxyStore::setProjectDir(const QString &dir)
{
    const QString folder = dir.isEmpty() ? QString() : cleanSlashed(dir);
    if (folder == m_projectDir)
        return;
    cancelRunning();
    m_projectDir = folder;
    dropAll();
    setOriginals({});
    publishMap();
    bump();
}

int ProxyStore::layerState(const QString &src) const
{
    if (src.isEmpty())
        return 0;
    return proxyReportedState(proxySourceKey(QFileInfo(src).absoluteFilePath()));
}

bool ProxyStore::originalWanted(const QString &src) const
{
    return m_originals.contains(keyText(QFileInfo(src).absoluteFilePath()));
}

void ProxyStore::setOriginalWanted(const QString &src, bool on)
{
    const QString key = keyText(QFileInfo(src).absoluteFilePath());
    if (m_originals.contains(key) == on)
        return;
    if (on)
        m_originals.insert(key);
    else
        m_originals.remove(key);
    setProxyOriginalPublished(key.toUtf8(), on);
    bump();
}

QString ProxyStore::proxyPathFor(const QString &src) const
{
    if (m_projectDir.isEmpty() || m_height < 1 || src.isEmpty())
        return {};
    const QFileInfo fi(src);
    return m_projectDir + QStringLiteral("/PROXY/%1/").arg(m_height) + fi.completeBaseName() +
           QLatin1Char('_') + proxyKey(fi.absoluteFilePath()) + QStringLiteral(".mov");
}

void ProxyStore::buildNow(const QString &src)
{
    planSource(src, 0, 0);
    const QString key = keyText(cleanSlashed(src));
    if (m_queue.removeAll(key) > 0)
        m_queue.prepend(key);
    startNext();
}

void ProxyStore::planSource(const QString &src, int width, int height)
{
    if (m_height == 0 || src.isEmpty())
        return;
    const QString path = cleanSlashed(src);
    const QString key = keyText(path);
    const QString proxy = proxyPathFor(path);
    const auto old = m_entries.constFind(key);
    if (old != m_entries.cend() && old->proxyPath == proxy)
        return;
    ProxyEntry e;
    e.srcPath = path;
    e.proxyPath = proxy;
    e.state = ProxyState::Original;
    if (isProxyVideo(path) && QFileInfo(path).isFile() && !proxy.isEmpty()) {
        QSize s(width, height);
        if (width <= 0 || height <= 0) {
            MediaProbe probe;
            s = parseSize(probe.probeSize(path));
            if (!s.isValid())
                s = QSize(0, 0);
        }
        e.width = s.width();
        e.height = s.height();
        if (e.width > 0 && e.height > 0 && e.height > m_height) {
            if (QFileInfo::exists(proxy)) {
                e.state = ProxyState::Ready;
            } else {
                e.state = ProxyState::Queued;
                m_queue.removeAll(key);
                m_queue.append(key);
            }
        }
    }
    m_entries.insert(key, e);
    const char *why = e.state == ProxyState::Queued ? "copy queued"
                      : e.state == ProxyState::Ready
                          ? "copy already made"
                          : "plays the original (not a video, not found, or not taller than the "
                            "copy)";
    qInfo("[proxy] %s %dx%d: %s", qUtf8Printable(QFileInfo(path).fileName()), e.width, e.height,
          why);
    publishMap();
    bump();
}

void ProxyStore::publishMap()
{
    ProxyMap map;
    map.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        ProxyLookup l;
        if (it->state == ProxyState::Ready)
            l.proxyPath = it->proxyPath;
        l.origWidth = it->width;
        l.origHeight = it->height;
        l.state = int(it->state);
        map.insert(it.key().toUtf8(), l);
    }
    publishProxyMap(std::move(map));
}

void ProxyStore::planFromShow(const QString &showFile)
{
    if (m_height <= 0 || !m_active || m_planning)
        return;
    if (!QFileInfo(showFile).isFile())
        return;
    const QString sig = planSignature(showFile, m_height);
    if (sig == m_planSignature)
        return;
    m_planSignature = sig;
    m_planning = true;
    std::thread(proxyPlanWorker, this, m_alive, showFile).detach();
}

void ProxyStore::applyPlan(const QVariantList &items)
{
    if (!m_alive->load())
        return;
    m_planning = false;
    for (const QVariant &v : items) {
        const QVariantList item = v.toList();
        planSource(item.value(0).toString(), item.value(1).toInt(), item.value(2).toInt());
    }
    qInfo("[proxy] plan from the show: %d file(s) go only to node screens (active %d, height %d, "
          "project '%s')",
          int(items.size()), m_active ? 1 : 0, m_height, qUtf8Printable(m_projectDir));
    purgeUnusedProxies(*this);
    startNext();
}

void ProxyStore::startNext()
{
    if (!m_active || m_paused || m_height <= 0 || !m_buildKey.isEmpty())
        return;
    while (!m_queue.isEmpty()) {
        const QString key = m_queue.takeFirst();
        const auto it = m_entries.constFind(key);
        if (it == m_entries.cend() || it->state != ProxyState::Queued)
            continue;
        startBuild(key);
        break;
    }
}

void ProxyStore::startBuild(const QString &key)
{
    ProxyEntry &e = m_entries[key];
    const QSize size = proxySizeFor(e.width, e.height, m_height);
    if (size.isEmpty()) {
        e.state = ProxyState::Original;
        publishMap();
        bump();
        return;
    }
    QDir().mkpath(QFileInfo(e.proxyPath).absolutePath());
    m_buildKey = key;
    m_building = e.srcPath;
    m_buildFrac = 0;
    const bool alpha = probeMayHaveAlpha(e.srcPath);
    qInfo("[proxy] building %s -> %dx%d %s (original %dx%d)", qUtf8Printable(e.srcPath),
          size.width(), size.height(), alpha ? "HAP Alpha" : "HAP", e.width, e.height);
    MediaProbe probe;
    const double duration = probe.probeDuration(e.srcPath);
    startConversion(e.srcPath, alpha ? QStringLiteral("hap_alpha") : QStringLiteral("hap"),
                    duration, e.proxyPath, size);
    bump();
}

void ProxyStore::startConversion(const QString &src, const QString &fmt, double durationSec,
                                 const QString &outPath, QSize size)
{
    m_converter->fixedWidth = size.width();
    m_converter->fixedHeight = size.height();
    m_converter->convertTo(src, fmt, durationSec, outPath, 0, {});
}

void ProxyStore::cancelConversion(const QString &src)
{
    m_converter->cancel(src);
}

QString ProxyStore::conversionError(const QString &src) const
{
    return m_converter->lastError(src);
}

void ProxyStore::onConvertProgress(const QString &srcPath, double frac, double etaSec)
{
    Q_UNUSED(etaSec);
    if (m_building.isEmpty() ||
        cleanSlashed(srcPath).compare(cleanSlashed(m_building), Qt::CaseInsensitive) != 0)
        return;
    if (std::abs(frac - m_buildFrac) < 0.01)
        return;
    m_buildFrac = frac;
    bump();
}

void ProxyStore::onConvertFinished(const QString &srcPath, const QString &outPath, bool ok)
{
    const QString key = keyText(srcPath);
    const bool pausedReport = !ok && !m_pausedKey.isEmpty() && key == m_pausedKey;
    if (key == m_pausedKey)
        m_pausedKey.clear();
    auto it = m_entries.find(key);
    // A report for an older copy name (height or project changed meanwhile) is not the
    // judged-again entry's: that one is built for its own name.
    const bool sameCopy =
        it != m_entries.end() &&
        (outPath.isEmpty() || QDir::cleanPath(outPath).compare(QDir::cleanPath(it->proxyPath),
                                                               Qt::CaseInsensitive) == 0);
    if (sameCopy && it->state == ProxyState::Queued && !pausedReport) {
        if (ok && QFileInfo(outPath).isFile()) {
            it->state = ProxyState::Ready;
            qInfo("[proxy] ready: %s -> %s (%dx%d original)", qUtf8Printable(srcPath),
                  qUtf8Printable(outPath), it->width, it->height);
        } else {
            it->state = ProxyState::Failed;
            qWarning("[proxy] could not build the proxy of %s: %s", qUtf8Printable(srcPath),
                     qUtf8Printable(conversionError(srcPath)));
        }
    }
    emit built(srcPath, outPath, ok);
    if (key == m_buildKey && (sameCopy || it == m_entries.end())) {
        m_buildKey.clear();
        m_building.clear();
        m_buildFrac = 0;
    }
    publishMap();
    bump();
    QTimer::singleShot(0, this, &ProxyStore::startNext);
}

void ProxyStore::onTick()
{
    const ProxyKeySet requests = takeProxyRequests();
    for (const QByteArray &key : requests)
        planSource(QString::fromUtf8(key), 0, 0);
    const int counter = proxyReportCounter();
    if (counter != m_lastReportCounter) {
        m_lastReportCounter = counter;
        bump();
    }
    startNext();
}

int ProxyStore::purgeUnusedProxies(ProxyStore &store)
{
    if (store.m_projectDir.isEmpty())
        return 0;
    const QDir root(store.m_projectDir + QStringLiteral("/PROXY"));
    if (!root.exists())
        return 0;
    QSet<QString> used;
    for (const ProxyEntry &e : std::as_const(store.m_entries)) {
        if (!e.proxyPath.isEmpty())
            used.insert(QDir::cleanPath(e.proxyPath).toLower());
    }
    QString runningBase;
    if (!store.m_buildKey.isEmpty()) {
        const auto it = store.m_entries.constFind(store.m_buildKey);
        if (it != store.m_entries.cend())
            runningBase = QFileInfo(it->proxyPath).completeBaseName().toLower();
    }
    static const QRegularExpression heightName(QStringLiteral("^\\d{3,4}$"));
    static const QRegularExpression copyName(QStringLiteral("^.+_[0-9a-f]{10}(\\.\\d+\\.part)?\\.mov$"),
                                             QRegularExpression::CaseInsensitiveOption);
    int count = 0;
    double bytes = 0;
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        if (!heightName.match(name).hasMatch())
            continue;
        QDir dir(root.filePath(name));
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &fi : files) {
            if (!copyName.match(fi.fileName()).hasMatch())
                continue;
            if (used.contains(QDir::cleanPath(fi.absoluteFilePath()).toLower()))
                continue;
            if (!runningBase.isEmpty() &&
                fi.fileName().toLower().startsWith(runningBase + QLatin1Char('.')))
                continue;
            const qint64 size = fi.size();
            if (QFile::remove(fi.absoluteFilePath())) {
                ++count;
                bytes += double(size);
            }
        }
        if (name != QString::number(store.m_height) &&
            dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                .isEmpty())
            root.rmdir(name);
    }
    if (count > 0)
        qInfo("[proxy] removed %d copy(ies) no layer uses any more (%.0f MB freed)", count,
              bytes / 1048576.0);
    return count;
}
