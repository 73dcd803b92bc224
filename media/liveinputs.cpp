#include "media/liveinputs.h"

#include "media/deferreddelete.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"
#include "media/sourcepoolstate_p.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

QJsonObject parseObject(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QJsonArray parseArray(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

bool sameTables(const QHash<QString, InputCc> &a, const QHash<QString, InputCc> &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd())
            return false;
        for (int i = 0; i < InputCc::kCount; ++i)
            if (std::abs(it.value().values[i] - other.value().values[i]) > 0.000001f)
                return false;
    }
    return true;
}

uint8_t toByte(double v)
{
    if (v < 0.0)
        return 0;
    if (v > 255.0)
        return 255;
    return uint8_t(std::floor(v + 0.5));
}

} // namespace

void applyPinnedInputs(const QStringList &urls)
{
    SourcePoolState &s = sourcePoolState();
    std::lock_guard pinning(s.pinningMutex);

    std::set<QString> keys;
    for (const QString &url : urls)
        keys.insert(poolKeyFor(QString(), resolveSourceAlias(url)));

    std::vector<std::unique_ptr<IFrameSource>> closing;
    QStringList toOpen;
    {
        std::lock_guard lock(s.poolMutex);
        s.switchedOn = keys;
        for (auto it = s.entries.begin(); it != s.entries.end();) {
            const bool on = keys.count(it->key) > 0;
            if (!it->heldBySetup && on) {
                it->heldBySetup = true;
            } else if (it->heldBySetup && !on) {
                it->heldBySetup = false;
                if (it->refs < 1) {
                    {
                        std::lock_guard keyLock(s.keyMutex);
                        s.sourceKeys.remove(it->source.get());
                    }
                    closing.push_back(std::move(it->source));
                    it = s.entries.erase(it);
                    continue;
                }
            }
            it->source->setEnabled(on);
            ++it;
        }
        for (const QString &url : urls) {
            const QString key = poolKeyFor(QString(), resolveSourceAlias(url));
            const bool open = std::any_of(s.entries.begin(), s.entries.end(),
                                          [&key](const PoolEntry &e) { return e.key == key; });
            if (!open)
                toOpen.append(url);
        }
    }
    const int released = int(closing.size());
    for (auto &source : closing)
        enqueueDeferredDelete(std::move(source));

    for (const QString &url : toOpen) {
        const QString resolved = resolveSourceAlias(url);
        // Made outside the pool mutex; an acquire of the same input meanwhile wins.
        std::unique_ptr<IFrameSource> made = makePooledSource(resolved);
        if (!made)
            continue;
        made->setActive(false);
        {
            std::lock_guard lock(s.poolMutex);
            const QString key = poolKeyFor(QString(), resolved);
            const bool exists = std::any_of(s.entries.begin(), s.entries.end(),
                                            [&key](const PoolEntry &e) { return e.key == key; });
            if (!exists) {
                IFrameSource *source = made.get();
                PoolEntry entry;
                entry.source = std::move(made);
                entry.key = key;
                entry.heldBySetup = true;
                s.entries.push_back(std::move(entry));
                std::lock_guard keyLock(s.keyMutex);
                s.sourceKeys.insert(source, key);
            }
        }
        if (made)
            enqueueDeferredDelete(std::move(made));
    }
    if (!toOpen.isEmpty() || released > 0)
        qInfo("[pin] live inputs held open: %d (opened %d, released %d)", int(urls.size()),
              int(toOpen.size()), released);
}

QList<QPair<QString, QString>> poolLiveStates()
{
    SourcePoolState &s = sourcePoolState();
    QList<QPair<QString, QString>> states;
    std::lock_guard lock(s.poolMutex);
    for (const PoolEntry &e : s.entries) {
        if (!e.key.startsWith(livePoolPrefix()))
            continue;
        int w = 0, h = 0;
        e.source->outputSize(w, h);
        const QString state = QStringLiteral("%1%2%3|%4x%5|%6")
                                  .arg(e.heldBySetup ? '1' : '0')
                                  .arg(e.refs > 0 ? '1' : '0')
                                  .arg(e.source->isEnabled() ? '1' : '0')
                                  .arg(w)
                                  .arg(h)
                                  .arg(e.source->modeText());
        states.append({e.key.mid(5), state});
    }
    return states;
}

void setSourceAliasMap(const QString &json)
{
    const QJsonObject object = parseObject(json);
    QHash<QString, QString> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString value = it.value().toString();
        if (value.isEmpty() || value == it.key())
            continue;
        map.insert(it.key(), value);
    }
    SourcePoolState &s = sourcePoolState();
    {
        std::lock_guard lock(s.aliasMutex);
        if (map == s.aliases)
            return;
        s.aliases.swap(map);
    }
    s.aliasRevision.fetch_add(1);
    qInfo() << "[srcbind] alias map updated, entries =" << object.size();
}

int aliasRevision()
{
    return sourcePoolState().aliasRevision.load();
}

void setInputCcTable(const QString &json)
{
    const QJsonObject object = parseObject(json);
    QHash<QString, InputCc> table;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonObject values = it.value().toObject();
        InputCc cc;
        bool differs = false;
        for (int i = 0; i < InputCc::kCount; ++i) {
            const QJsonValue v = values.value(QLatin1String(InputCc::kKeys[i]));
            cc.values[i] = v.isDouble() ? float(v.toDouble()) : InputCc::kNeutral[i];
            if (std::abs(cc.values[i] - InputCc::kNeutral[i]) > 0.0005f)
                differs = true;
        }
        if (differs)
            table.insert(livePoolPrefix() + resolveSourceAlias(it.key()), cc);
    }
    SourcePoolState &s = sourcePoolState();
    int entries = 0;
    {
        std::lock_guard lock(s.keyMutex);
        if (sameTables(table, s.inputCc))
            return;
        s.inputCc.swap(table);
        entries = int(s.inputCc.size());
    }
    s.inputCcRevision.fetch_add(1);
    qInfo("[incc] live input colour correction: %d input(s) corrected", entries);
}

int correctedInputCount()
{
    SourcePoolState &s = sourcePoolState();
    std::lock_guard lock(s.keyMutex);
    return int(s.inputCc.size());
}

bool inputCcFor(const IFrameSource *source, InputCc &out)
{
    if (!source)
        return false;
    SourcePoolState &s = sourcePoolState();
    std::lock_guard lock(s.keyMutex);
    if (s.inputCc.isEmpty())
        return false;
    const auto key = s.sourceKeys.constFind(source);
    if (key == s.sourceKeys.constEnd() || !key.value().startsWith(livePoolPrefix()))
        return false;
    const auto cc = s.inputCc.constFind(key.value());
    if (cc == s.inputCc.constEnd())
        return false;
    out = cc.value();
    return true;
}

void logInputCcBinding(const IFrameSource *source, int pixelFormat, bool applied, const char *context)
{
    if (!source)
        return;
    SourcePoolState &s = sourcePoolState();
    QString key;
    QStringList tableKeys;
    {
        std::lock_guard lock(s.keyMutex);
        key = s.sourceKeys.value(source, QStringLiteral("<no key>"));
        tableKeys = s.inputCc.keys();
    }
    if (!key.startsWith(livePoolPrefix()) && key != QLatin1String("<no key>"))
        return;
    qInfo("[incc] %s src=%s fmt=%d cc=%s  table(%d)=[%s]", context ? context : "", qUtf8Printable(key),
          pixelFormat, applied ? "ON" : "off", int(tableKeys.size()),
          qUtf8Printable(tableKeys.join(QLatin1String(", "))));
}

int inputCcRevision()
{
    return sourcePoolState().inputCcRevision.load();
}

void setFullQualityPreviews(const QString &json)
{
    QSet<QString> keys;
    for (const QJsonValue &v : parseArray(json)) {
        const QString url = v.toString();
        if (!url.isEmpty())
            keys.insert(livePoolPrefix() + resolveSourceAlias(url));
    }
    SourcePoolState &s = sourcePoolState();
    int count = 0;
    {
        std::lock_guard lock(s.keyMutex);
        if (keys == s.fullQualityPreviews)
            return;
        s.fullQualityPreviews.swap(keys);
        count = int(s.fullQualityPreviews.size());
    }
    s.previewRevision.fetch_add(1);
    qInfo("[pv] live input previews: %d at full quality, the rest 480x270", count);
}

bool wantsReducedPreview(const IFrameSource *source)
{
    if (!source)
        return false;
    SourcePoolState &s = sourcePoolState();
    std::lock_guard lock(s.keyMutex);
    const auto key = s.sourceKeys.constFind(source);
    if (key == s.sourceKeys.constEnd() || !key.value().startsWith(livePoolPrefix()))
        return false;
    return !s.fullQualityPreviews.contains(key.value());
}

int previewRevision()
{
    return sourcePoolState().previewRevision.load();
}

void reducePreviewFrame(const void *src, int srcW, int srcH, int srcPitch, int pixelFormat,
                        void *dst, int dstPitch, int dstW, int dstH)
{
    if (!src || !dst || srcW <= 0 || srcH <= 0 || dstW < 1)
        return;
    const auto *in = static_cast<const uint8_t *>(src);
    auto *out = static_cast<uint8_t *>(dst);
    const bool uyvy = pixelFormat == Uyvy;
    const int srcUnits = uyvy ? (srcW + 1) / 2 : srcW;
    const int dstUnits = uyvy ? (dstW + 1) / 2 : dstW;
    for (int i = 0; i < dstH; ++i) {
        const uint8_t *srcRow = in + size_t(int64_t(srcH) * i / dstH) * size_t(srcPitch);
        uint8_t *dstRow = out + size_t(i) * size_t(dstPitch);
        for (int j = 0; j < dstUnits; ++j)
            std::memcpy(dstRow + size_t(j) * 4, srcRow + size_t(int64_t(srcUnits) * j / dstUnits) * 4, 4);
    }
}

bool grabStill(const QString &url, QByteArray &bytes, int &width, int &height, int timeoutMs)
{
    width = 0;
    height = 0;
    bytes.clear();
    if (!isLiveSourceUrl(url))
        return false;
    const QString holder = QStringLiteral("still|grab");
    IFrameSource *source = acquireSource(holder, url);
    if (!source)
        return false;

    QElapsedTimer started;
    started.start();
    for (;;) {
        int w = 0, h = 0, seq = 0;
        if (source->latestFrameInfo(w, h, seq) && w > 0 && h > 0 && seq > 0) {
            const int format = source->pixelFormat();
            if (format != Rgba8 && format != Uyvy)
                break;
            const int rowBytes = sourceRowBytes(format, w);
            QByteArray frame(qsizetype(rowBytes) * h, '\0');
            if (!source->copyFrameAt(-1.0, frame.data(), rowBytes, w, h))
                break;
            if (format == Rgba8) {
                bytes = frame;
            } else {
                bytes.resize(qsizetype(w) * h * 4);
                auto *out = reinterpret_cast<uint8_t *>(bytes.data());
                const auto *in = reinterpret_cast<const uint8_t *>(frame.constData());
                for (int y = 0; y < h; ++y) {
                    for (int j = 0; j < w; ++j) {
                        const uint8_t *word = in + size_t(y) * rowBytes + size_t(j / 2) * 4;
                        const double u = word[0] - 128.0, v = word[2] - 128.0;
                        const double yy = 1.164 * ((j % 2 ? word[3] : word[1]) - 16.0);
                        uint8_t *p = out + (size_t(y) * w + j) * 4;
                        p[0] = toByte(yy + 1.793 * v);
                        p[1] = toByte(yy - 0.213 * u - 0.533 * v);
                        p[2] = toByte(yy + 2.112 * u);
                        p[3] = 255;
                    }
                }
            }
            width = w;
            height = h;
            break;
        }
        if (started.elapsed() >= timeoutMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    releaseSource(source, holder);
    return !bytes.isEmpty();
}
