#pragma once

#include "outputs/outputconfig.h"
#include "platform/gfx/gfxtypes.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MapperPipeline;
class OutputPresenter;
class OutputWindow;

// The runtime record of one open output, windowed or headless. The GUI thread makes it, starts
// its present thread and is the only one to destroy it, after the thread was joined or, when it
// was detached by the watchdog, after it set `exited`. Fields marked "present" are touched by the
// present thread alone; the rest is either fixed before the thread starts or atomic.
struct OutputState {
    OutputState();
    ~OutputState();
    OutputState(const OutputState &) = delete;
    OutputState &operator=(const OutputState &) = delete;

    // Unique for the process: reports name their record by it, so a report of a record that is
    // gone never matches a newer record that happens to sit at the same address.
    const quint64 serial;
    int index = -1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int reqX = 0;
    int reqY = 0;
    int reqW = 0;
    int reqH = 0;
    QString monitorName;
    bool vanishedLogged = false;

    // GUI thread only; the present thread knows the window by its native id.
    std::unique_ptr<OutputWindow> window;
    quintptr nativeWindow = 0;
    // Refresh rate of the window's screen (Hz); the pace of presents when swaps do not block.
    double screenRefreshHz = 60.0;
    std::thread thread;

    std::atomic<bool> running{false};
    std::atomic<bool> exited{false};
    std::atomic<bool> frozen{false};
    std::atomic<int> presentFps{0};
    std::atomic<int> outputFps{0};
    std::atomic<bool> onOtherCard{false};
    // Test hook: the present thread marks its own device lost before its next present.
    std::atomic<bool> loseDeviceForTest{false};

    const std::atomic<bool> *vsyncRef = nullptr;
    const std::atomic<int> *fpsRef = nullptr;
    const std::atomic<int> *previewFpsCapRef = nullptr;
    const std::atomic<float> *masterVideoRef = nullptr;
    const std::atomic<bool> *busyRef = nullptr;
    // Keeps the presenter's settings (which the references point into) alive for this record.
    std::shared_ptr<const void> settingsKeepAlive;

    bool tearingOk = false;

    QVariantMap lastCfg;
    std::mutex configMutex;
    OutputConfig config;
    std::atomic<int> configGen{1};
    std::atomic<bool> previewOnly{false};

    // Present side: device and mapper pipeline.
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    // The device as the producer identity of "out|N", for the GUI thread's watchdog.
    std::mutex producerMutex;
    std::weak_ptr<GfxDevice> producer;
    GfxSwapChainPtr swapChain;
    // The frame-latency wait: a fence after the last swap that the next frame waits for.
    void *frameLatencyWait = nullptr;
    int queueDepth = 3;
    bool is10Bit = false;
    // The window's frames are drawn here and handed to the surface at present.
    GfxTexturePtr backBuffer;
    GfxTextureViewPtr backBufferTarget;
    GfxTextureViewPtr backBufferView; // shader view, for the 10-bit conversion into "out|N"

    // The mapper pipeline every draw of this output goes through.
    std::unique_ptr<MapperPipeline> pipeline;

    // Present side: composition caches.
    GfxTextureViewPtr testImageView;
    GfxTextureViewPtr gridView;
    std::vector<GfxTextureViewPtr> sliceTestViews;
    std::vector<GfxTextureViewPtr> sliceMaskViews;
    GfxTexturePtr actionTexture;
    GfxTextureViewPtr actionView;
    int actionW = 0;
    int actionH = 0;
    int actionUploadedSerial = -1;
    int lastActionSerial = -1;
    std::chrono::steady_clock::time_point lastActionTime{};
    GfxTextureViewPtr staleOverlayView;
    qint64 staleOverlayKey = 0;
    GfxTextureViewPtr fpsLabelView;
    int fpsLabelW = 0;
    int fpsLabelH = 0;
    int fpsLabelValue = -1;
    GfxTextureViewPtr calPatternView;
    int calPatternCode = -2;
    struct FadeState {
        QString from;
        QString to;
        std::chrono::steady_clock::time_point start{};
        bool started = false;
    };
    std::vector<FadeState> fadeStates;
    // Shader views of textures drawn into the preview slot, keyed by the texture's storage.
    QHash<quint64, GfxTextureViewPtr> previewViews;

    // GUI side of the configuration.
    int actionCounter = 0;
    QImage staleOverlay;
    int staleW = 0;
    int staleH = 0;
    int staleRot = -1;

    std::atomic<int> calRequest{-1};
    std::atomic<int> calFramesShown{0};
    std::atomic<int> calShownCode{-2};

    bool headless = false;
    OutputPresenter *presenter = nullptr;
};
