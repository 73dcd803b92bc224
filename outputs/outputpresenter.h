#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct OutputState;
class QTimer;
class PointerGuard;
class ZmHotkeyFilter;
enum class StopWait;

// The outputs of the program: one window per output monitor, or a headless target for previews
// and device outputs, each drawn by a present thread of its own that publishes "out|N". Lives on
// the GUI thread; no call waits for a present thread for long (see stopOutput).
class OutputPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit OutputPresenter(QObject *parent = nullptr);
    ~OutputPresenter() override;

    Q_INVOKABLE void openOutput(int idx, const QString &monName, int x, int y, int w, int h);
    Q_INVOKABLE void closeOutput(int idx);
    Q_INVOKABLE void closeAll();
    Q_INVOKABLE void openHeadless(int idx, int w, int h, bool previewOnly = false);
    Q_INVOKABLE void closeHeadless(int idx);

    Q_INVOKABLE void setFps(int fps);
    Q_INVOKABLE void setPreviewFpsCap(int fps);
    Q_INVOKABLE int previewFpsCap() const;
    Q_INVOKABLE void setVsync(bool on);
    Q_INVOKABLE void setBusy(bool on);
    Q_INVOKABLE void setMasterVideo(float m);

    Q_INVOKABLE void mouseTick();
    Q_INVOKABLE bool mouseHiddenNow() const;
    Q_INVOKABLE int activateOutputsOnMonitorOf(QObject *uiWindow);
    Q_INVOKABLE bool setUiOnTop(QObject *uiWindow, bool on);
    Q_INVOKABLE bool setUiHotkey(bool on);
    Q_INVOKABLE int uiHotkeyPresses() const;

    Q_INVOKABLE void setOutputConfig(int idx, const QVariantMap &cfg);
    Q_INVOKABLE void setOutputBpc(int idx, int bpc);

    Q_INVOKABLE int outputFps(int idx) const;
    Q_INVOKABLE int presentFps(int idx) const;
    Q_INVOKABLE bool outputOnOtherCard(int idx) const;
    Q_INVOKABLE void setOutputFrozen(int idx, bool on);
    Q_INVOKABLE bool outputFrozen(int idx) const;
    Q_INVOKABLE void calSetPattern(int idx, int code);
    Q_INVOKABLE int calFramesShown(int idx, int code) const;
    Q_INVOKABLE QVariantMap outputSize(int idx) const;
    Q_INVOKABLE QVariantMap blendFillFromOverlap(const QVariantMap &self,
                                                 const QVariantList &others) const;

    // The record in slot `index`, or null; for identity tests of the present threads' reports.
    OutputState *outputAt(int index) const;
    // The settings every present thread reads.
    const std::atomic<int> &fpsSetting() const { return m_settings->fps; }
    // GUI thread: answers a present thread's report (queued there by the watchdog's posts); the
    // record is named by its serial (0: no record).
    void onDeviceLostReport(int index, quint64 recordSerial);
    void onStallReport(int index, int ms, quint64 recordSerial);
    // How many records wait for their detached present thread to return, and how many closed
    // outputs are still within their 500 ms to come back.
    int detachedCount() const;
    int stoppingCount() const;

signals:
    void outputCloseRequested(int idx);
    void outputNeedsReopen(int idx);
    void outputPresentStalled(int idx, int ms);
    void uiHotkeyPressed();

private:
    friend void detachStuck(OutputPresenter *presenter, std::unique_ptr<OutputState> record);
    friend void stopOutput(OutputPresenter *presenter, std::unique_ptr<OutputState> record,
                           StopWait wait);
    friend bool watchStoppingOutputs(OutputPresenter *presenter);
    friend void reapDetached(OutputPresenter *presenter);

    void growTo(int idx);
    void pointAtSettings(OutputState &record);
    void startThread(OutputState &record);
    void onWindowMoved(int idx, const QPoint &pos);
    void startWatchdog();
    bool isCurrentRecord(int index, quint64 recordSerial) const;

    struct Stopping {
        std::unique_ptr<OutputState> record;
        std::chrono::steady_clock::time_point deadline;
    };

    // The record in slot idx, null for none; the caller holds m_mutex.
    OutputState *recordAt(int idx) const;

    mutable std::mutex m_mutex; // guards m_outputs and m_detached
    std::vector<std::unique_ptr<OutputState>> m_outputs;
    std::vector<std::unique_ptr<OutputState>> m_detached;
    std::vector<Stopping> m_stopping; // stopped, given up to 500 ms to come back
    QTimer *m_watchdog = nullptr;

    // The settings every present thread reads each frame. Shared with the records, so a present
    // thread that was detached and outlives the presenter still reads valid memory.
    struct Settings {
        std::atomic<int> fps{50};
        std::atomic<int> previewFpsCap{0};
        std::atomic<bool> vsync{true};
        std::atomic<float> masterVideo{1.0f};
        std::atomic<bool> busy{false};
    };
    std::shared_ptr<Settings> m_settings = std::make_shared<Settings>();
    std::unique_ptr<PointerGuard> m_pointerGuard;
    QTimer *m_mouseTimer = nullptr;
    std::unique_ptr<ZmHotkeyFilter> m_hotkeyFilter;
    bool m_hotkeyRegistered = false;
    int m_hotkeyPresses = 0;
};

// The presenter while it exists; null before its construction and from the start of its
// destruction. The calibrator reaches the presenter through it from its own thread.
OutputPresenter *currentOutputPresenter();

// The texture coordinates that land on a slice's four output corners (top-left, top-right,
// bottom-left, bottom-right) as "u" and "v" lists, from the map's "mh", "mv", "inRot", "outRot"
// and the composition size "compW" x "compH" (default 1920 x 1080), which becomes the calling
// thread's picture size for free rotations.
QVariantMap sliceMapCornerUvs(const QVariantMap &slice);

// Bits per channel forced per output index (8 or 10); read when a swap chain is made.
void setOutputBpcOverride(int idx, int bpc);
int outputBpcOverride(int idx); // 0 when none
