#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The phone remote's small live picture of the program: while active, a worker thread of its
// own reads the reduced program texture on a device of its own, shrinks it on the card through
// a mip chain, reads back one level and encodes it as JPEG. While inactive it holds no device.
class RemotePreview : public QObject
{
    Q_OBJECT

public:
    struct QualityRow {
        int targetWidth;
        int jpegQuality;
        int intervalMs;
    };
    static QualityRow qualityRow(int quality);

    // Mip level read back for a w x h source and a target width: the smallest level not
    // narrower than the target (level 0 when the source is narrower), never below 1 px high.
    struct Level {
        int level = 0;
        int width = 0;
        int height = 0;
    };
    static Level chooseLevel(int w, int h, int targetWidth);
    // Size the read-back level is scaled to: width min(target, level width), height in proportion.
    static void scaledSize(int levelWidth, int levelHeight, int targetWidth, int *w, int *h);

    explicit RemotePreview(QObject *parent = nullptr);
    ~RemotePreview() override;

    void setActive(bool on);
    bool active() const { return m_active.load(); }
    void setQuality(int q);
    int quality() const { return m_quality.load(); }
    void setSource(const QString &slot);

    // One frame of the slot encoded on a device of its own, without the worker.
    QByteArray grabJpeg(const QString &slot, int targetWidth, int jpegQuality,
                        QString *error = nullptr);
    // Whether the worker holds a device now (tests of the release while inactive).
    bool holdsDevice() const { return m_holdsDevice.load(); }

signals:
    void frame(const QByteArray &jpeg);

private:
    void run();
    void waitFor(int ms);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_active{false};
    std::atomic<int> m_quality{1};
    std::atomic<bool> m_holdsDevice{false};
    QMutex m_sourceMutex;
    QString m_source = QStringLiteral("prog|pv");
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    std::thread m_worker;
};
