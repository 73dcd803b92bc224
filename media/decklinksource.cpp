#include "media/decklinksource.h"

#include "media/decklinktables.h"
#include "media/deinterlace.h"
#include "media/livemodetext.h"
#include "media/uyvydownscale.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr int kStepMs = 20;

} // namespace

DeckLinkSource::DeckLinkSource(int inputIndex)
    : LiveInputSource(QStringLiteral("decklink"), QString::number(inputIndex), Uyvy)
    , m_index(inputIndex)
{
    DeckLinkTables::setInUse(m_index, true);
    m_createdMs = nowMs();
    startThread();
}

DeckLinkSource::~DeckLinkSource()
{
    stopThread();
    DeckLinkTables::setInUse(m_index, false);
}

bool DeckLinkSource::inputInUse(int cardIndex)
{
    return DeckLinkTables::inUse(cardIndex);
}

bool DeckLinkSource::noSignalMeansOffline(bool hadSignal, int64_t msSinceCreated)
{
    return hadSignal || msSinceCreated >= kNoSignalGraceMs;
}

void DeckLinkSource::setActive(bool active)
{
    storeActive(active);
}

void DeckLinkSource::setEnabled(bool enabled)
{
    storeEnabled(enabled);
}

bool DeckLinkSource::isEnabled()
{
    return usesInstalledDevice() ? deviceOpen() : m_open.load();
}

QString DeckLinkSource::modeText()
{
    if (usesInstalledDevice())
        return deviceModeText();
    int storedW = 0, storedH = 0;
    storedSize(storedW, storedH);
    std::lock_guard lock(frameMutex());
    if (!m_open.load() || offlineFlag())
        return {};
    const int w = m_capturedW ? m_capturedW : storedW;
    const int h = m_capturedH ? m_capturedH : storedH;
    QByteArray text = liveModeText(w, h, m_rate.load(), m_interlaced.load());
    if (m_capturedH && m_capturedH != storedH && storedH > 0)
        text += " > " + QByteArray::number(storedH) + 'p';
    return QString::fromLatin1(text);
}

void DeckLinkSource::run()
{
    if (runInstalledDevice())
        return;
    bool opened = false;
    int attempts = 0;
    while (running()) {
        const bool release = DeckLinkTables::release(m_index);
        if (!enabledFlag() || release) {
            if (opened) {
                closeInput();
                opened = false;
                exchangeOffline(true);
                qInfo("[decklink] input %d released (%s)", m_index,
                      release ? "card profile change" : "switched off in SETUP");
            } else {
                sleepMs(kStepMs);
            }
            continue;
        }
        if (opened) {
            sleepMs(kStepMs);
            continue;
        }
        QString error;
        bool profileOff = false;
        if (openInput(error, profileOff, attempts)) {
            attempts = 0;
            DeckLinkTables::addOpenCount(m_index, 1);
            m_open = true;
            opened = true;
            continue;
        }
        closeInput();
        exchangeOffline(true);
        ++attempts;
        if (profileOff) {
            if (attempts == 1)
                qInfo("[decklink] input %d is switched off by the card profile - change it in SETUP > LIVE INPUTS",
                      m_index);
        } else if (attempts <= 3 || attempts % 60 == 0) {
            qWarning("[decklink] input %d could not be opened (attempt %d: %s) - will keep trying", m_index, attempts,
                     qUtf8Printable(error));
        }
        const int steps = profileOff ? 150 : 50;
        for (int i = 0; i < steps && running() && !DeckLinkTables::release(m_index); ++i)
            sleepMs(kStepMs);
    }
    closeInput();
}

bool DeckLinkSource::openInput(QString &error, bool &profileOff, int attempts)
{
    m_accepting = true;
    std::vector<std::shared_ptr<DeckLinkDevice>> devices;
    if (!deckLinkApi()->devices(devices)) {
        error = QStringLiteral("iterator fail (Desktop Video drivers not installed?)");
        return false;
    }
    if (m_index < 0 || m_index >= int(devices.size())) {
        error = QStringLiteral("device index not found");
        return false;
    }
    const std::shared_ptr<DeckLinkDevice> &device = devices[size_t(m_index)];
    int64_t duplex = 0;
    if (device->intAttribute(kDeckDuplexMode, duplex) && uint32_t(duplex) == kDeckDuplexInactive) {
        profileOff = true;
        error = QStringLiteral("switched off by the card profile");
        return false;
    }
    std::shared_ptr<DeckLinkInput> input = device->input();
    if (!input) {
        error = QStringLiteral("no IDeckLinkInput on device");
        return false;
    }
    bool detection = false;
    if (device->flagAttribute(kDeckFormatDetection, detection))
        m_detection = detection;
    {
        std::lock_guard lock(m_callbackMutex);
        m_input = input;
    }
    input->setCallback(this);
    if (input->enableVideoInput(m_mode.load(), kDeckPixelFormat2vuy, m_detection ? kDeckEnableFormatDetection : 0) !=
        kDeckOk) {
        error = QStringLiteral("EnableVideoInput fail");
        return false;
    }
    if (input->startStreams() != kDeckOk) {
        error = QStringLiteral("StartStreams fail");
        return false;
    }
    qInfo("[decklink] input %d RUNNING (detection %d)%s", m_index, m_detection ? 1 : 0,
          attempts > 0 ? " - after retries" : "");
    return true;
}

void DeckLinkSource::closeInput()
{
    m_accepting = false;
    { std::lock_guard wait(m_callbackMutex); }
    if (m_open.load())
        DeckLinkTables::addOpenCount(m_index, -1);
    std::shared_ptr<DeckLinkInput> input;
    {
        std::lock_guard lock(m_callbackMutex);
        input = m_input;
    }
    if (input) {
        input->stopStreams();
        input->setCallback(nullptr);
        input->disableVideoInput();
        std::lock_guard lock(m_callbackMutex);
        m_input.reset();
    }
    m_open = false;
    m_hadSignal = false;
}

void DeckLinkSource::videoInputFormatChanged(uint32_t events, const DeckLinkDisplayMode &mode, uint32_t)
{
    std::lock_guard lock(m_callbackMutex);
    if (!m_accepting.load() || !m_input || mode.code == 0 || !(events & kDeckEventModeChanged))
        return;
    const bool interlaced = mode.fieldDominance == kDeckFieldLowerFirst || mode.fieldDominance == kDeckFieldUpperFirst;
    m_interlaced = interlaced;
    m_lowerFirst = mode.fieldDominance == kDeckFieldLowerFirst;
    DeckLinkTables::setInterlaced(m_index, interlaced);
    if (mode.frameDuration > 0)
        m_rate = double(mode.timeScale) / double(mode.frameDuration);
    if (mode.code != m_mode.load()) {
        m_mode = mode.code;
        m_input->stopStreams();
        if (m_input->enableVideoInput(mode.code, kDeckPixelFormat2vuy, m_detection ? kDeckEnableFormatDetection : 0) ==
            kDeckOk)
            m_input->startStreams();
        qInfo() << "[decklink] mode ->" << mode.width << "x" << mode.height << "(restart)";
    }
}

void DeckLinkSource::videoInputFrameArrived(DeckLinkInputFrame *frame)
{
    if (!frame)
        return;
    if (frame->flags() & kDeckFrameNoSignal) {
        const bool hadSignal = m_hadSignal.load();
        if (!noSignalMeansOffline(hadSignal, nowMs() - m_createdMs))
            return;
        if (!exchangeOffline(true))
            qWarning("[decklinksrc] input %d: NO INPUT SIGNAL%s", m_index,
                     activeFlag() ? " - the layer goes MEDIA OFFLINE" : " (held open, no layer uses it)");
        return;
    }
    m_hadSignal = true;
    if (exchangeOffline(false))
        qInfo("[decklinksrc] input %d: signal is back", m_index);
    if (!activeFlag())
        return;
    const int w = frame->width();
    const int h = frame->height();
    const int r = frame->rowBytes();
    // Odd widths cannot be stored as whole UYVY pairs.
    if (w < 1 || h < 1 || r < 2 * w || (w % 2) != 0)
        return;
    const uint8_t *bytes = frame->startRead();
    if (!bytes)
        return;
    // The frame is prepared in the spare buffer, which the publish swaps with the store.
    const size_t row = size_t(w) * 2;
    m_spare.pixels.resize(qsizetype(row) * h);
    auto *prepared = reinterpret_cast<uint8_t *>(m_spare.pixels.data());
    if (size_t(r) == row) {
        std::memcpy(prepared, bytes, row * size_t(h));
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(prepared + row * size_t(y), bytes + size_t(r) * size_t(y), row);
    }
    frame->endRead();

    const int deint = effectiveDeinterlaceMode(DeckLinkTables::deinterlace(m_index), m_interlaced.load());
    if (deint == 1)
        blendDeinterlace(prepared, w, h);
    else if (deint == 2)
        lineDoubleDeinterlace(prepared, w, h, m_lowerFirst.load());

    int storedW = w;
    int storedH = h;
    const int target = inputDownscaleHeight(DeckLinkTables::scale(m_index), h);
    if (target != 0) {
        const int targetW = scaledEvenWidth(w, h, target);
        if (downscaleUyvy(prepared, w, h, m_scaled, targetW, target)) {
            storedW = targetW;
            storedH = target;
            m_spare.pixels.resize(qsizetype(m_scaled.size()));
            std::memcpy(m_spare.pixels.data(), m_scaled.data(), m_scaled.size());
            prepared = reinterpret_cast<uint8_t *>(m_spare.pixels.data());
        }
    }
    const int n = frameCounter();
    if (n == 0 || n == 30) {
        const int cy = storedH / 2;
        const int cx = (storedW / 2) & ~1;
        const qsizetype at = qsizetype(cy) * storedW * 2 + qsizetype(cx) * 2;
        const bool in = at + 2 < m_spare.pixels.size();
        qInfo() << "[decklink] frame" << n << "idx" << m_index << w << "x" << h << "centerUYV"
                << (in ? int(prepared[at]) : -1) << (in ? int(prepared[at + 1]) : -1) << (in ? int(prepared[at + 2]) : -1);
    }
    m_spare.width = storedW;
    m_spare.height = storedH;
    m_spare.format = Uyvy;
    m_spare.rowBytes = storedW * 2;
    {
        std::lock_guard lock(frameMutex());
        m_capturedW = w;
        m_capturedH = h;
    }
    publishFrame(m_spare);
}
