#pragma once

#include "media/proxylookup.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

class HapConverter;
class QTimer;

struct ProxyEntry {
    QString srcPath;   // as planned: "/" separators, cleaned, letter case kept
    QString proxyPath; // empty without a project folder
    int width = 0;
    int height = 0;
    ProxyState state = ProxyState::Original;
};

// The listed video suffixes (any case).
bool isProxyVideo(const QString &path);
// First 10 hex digits of the SHA-1 of "key|size|mtime ms" of an absolute path.
QString proxyKey(const QString &absPath);
// Frame size of a copy: 0x0 unless w, h, p > 0 and p < h.
QSize proxySizeFor(int w, int h, int p);

// Keeps smaller HAP copies of tall videos that only node screens show inside the show folder
// ("PROXY/<height>/"), so a master decodes a small file for its previews, and publishes which
// copy stands for which original to the threads that compose decks. Builds one copy at a time
// through its own converter and deletes copies no entry names any more. GUI thread only.
class ProxyStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(int rev READ rev NOTIFY changed)
    Q_PROPERTY(QString building READ building NOTIFY changed)
    Q_PROPERTY(double buildFrac READ buildFrac NOTIFY changed)
    Q_PROPERTY(int queued READ queued NOTIFY changed)
    Q_PROPERTY(QStringList originals READ originals WRITE setOriginals NOTIFY changed)

public:
    explicit ProxyStore(QObject *parent = nullptr);
    ~ProxyStore() override;

    int height() const { return m_height; }
    void setHeight(int h);
    bool paused() const { return m_paused; }
    void setPaused(bool on);
    bool active() const { return m_active; }
    void setActive(bool on);
    int rev() const { return m_rev; }
    QString building() const { return m_building; }
    double buildFrac() const { return m_buildFrac; }
    int queued() const { return int(m_queue.size()); }
    QStringList originals() const;
    void setOriginals(const QStringList &list);

    Q_INVOKABLE void setProjectDir(const QString &dir);
    Q_INVOKABLE void planFromShow(const QString &showFile);
    Q_INVOKABLE int layerState(const QString &src) const;
    Q_INVOKABLE bool originalWanted(const QString &src) const;
    Q_INVOKABLE void setOriginalWanted(const QString &src, bool on);
    Q_INVOKABLE QString proxyPathFor(const QString &src) const;
    Q_INVOKABLE void buildNow(const QString &src);

    void planSource(const QString &src, int width, int height);
    // Plan result (path, width, height per item), delivered on the store's thread.
    void applyPlan(const QVariantList &items);
    void onConvertProgress(const QString &srcPath, double frac, double etaSec);
    void onConvertFinished(const QString &srcPath, const QString &outPath, bool ok);
    void onTick();

    QString projectDir() const { return m_projectDir; }
    bool planning() const { return m_planning; }
    QStringList buildQueue() const { return m_queue; }
    const QHash<QString, ProxyEntry> &entries() const { return m_entries; }
    QString currentBuildKey() const { return m_buildKey; }
    HapConverter *converter() const { return m_converter; }

    // Deletes copies no entry names any more; a height folder other than the current one is
    // removed once empty. Returns the number of files deleted.
    static int purgeUnusedProxies(ProxyStore &store);

signals:
    void changed();
    void built(const QString &src, const QString &proxyPath, bool ok);

protected:
    // The conversion seam; tests stand in for the converter here.
    virtual void startConversion(const QString &src, const QString &fmt, double durationSec,
                                 const QString &outPath, QSize size);
    virtual void cancelConversion(const QString &src);
    virtual QString conversionError(const QString &src) const;

private:
    void startNext();
    void startBuild(const QString &key);
    void publishMap();
    void bump();
    void cancelRunning();
    void dropAll();

    int m_height = 720;
    bool m_paused = false;
    bool m_active = false;
    int m_rev = 0;
    QString m_building;
    double m_buildFrac = 0;
    QString m_projectDir;
    QHash<QString, ProxyEntry> m_entries;
    QStringList m_queue;
    QString m_buildKey;
    // Key of the conversion cancelled by pausing; its unsuccessful report is no failure.
    QString m_pausedKey;
    QString m_planSignature;
    bool m_planning = false;
    int m_lastReportCounter = 0;
    QSet<QString> m_originals;
    HapConverter *m_converter = nullptr;
    QTimer *m_tick = nullptr;
    std::shared_ptr<std::atomic<bool>> m_alive;
};
