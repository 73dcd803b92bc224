#include "engine/view/engineview.h"

#include "engine/compositorengine.h"
#include "engine/renderthreadstate.h"
#include "engine/view/enginerenderer.h"
#include "engine/view/engineviewanswers.h"
#include "engine/view/engineviewnode.h"
#include "gpu/compshare.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <chrono>
#include <cmath>

ZM_QML_TYPE(EngineView);

namespace
{

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

EngineView::EngineView(QQuickItem *parent)
    : QQuickItem(parent),
      m_answers(new EngineViewAnswers, [](EngineViewAnswers *answers) { answers->deleteLater(); })
{
    setFlag(ItemHasContents, true);
    connect(m_answers.get(), &EngineViewAnswers::pixelPicked, this, &EngineView::_pixelDone,
            Qt::QueuedConnection);
    connect(m_answers.get(), &EngineViewAnswers::fpsMeasured, this, &EngineView::_setMeasFps,
            Qt::QueuedConnection);
}

EngineView::~EngineView() = default;

bool EngineView::sameNumber(double a, double b)
{
    return a == b;
}

bool EngineView::sameNumbers(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameNumber(a[i], b[i]))
            return false;
    }
    return true;
}

template <typename T> void EngineView::store(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void EngineView::setPhase(double phase)
{
    if (sameNumber(m_phase, phase))
        return;
    m_phase = phase;
    emit phaseChanged();
    if (m_sampleShared.isEmpty()) {
        update();
        return;
    }
    const QByteArray slot = m_sampleShared.toUtf8();
    const qint64 publishes = qint64(CompShare::instance().publishCount(slot));
    if (diagLog.load() && m_sampleShared.startsWith(QLatin1String("route|"))) {
        const qint64 now = steadyNowNs();
        if (now - m_lastRviewLineNs > 999999999LL) {
            qInfo("[rview] %s pubs=%llu vis=%d w=%.0f h=%.0f op=%.2f", slot.constData(),
                  qulonglong(publishes), isVisible() ? 1 : 0, width(), height(), opacity());
            m_lastRviewLineNs = now;
        }
    }
    // A sampling view redraws only when its producer published something new.
    if (publishes == m_lastSeenPublishes && m_sampleShared == m_lastSeenSlot)
        return;
    m_lastSeenPublishes = publishes;
    m_lastSeenSlot = m_sampleShared;
    update();
}

void EngineView::setFollowPlayhead(bool on)
{
    store(m_followPlayhead, on);
}

void EngineView::setPlayheadTime(double seconds)
{
    if (sameNumber(m_playheadTime, seconds))
        return;
    m_playheadTime = seconds;
    emit changed();
}

void EngineView::setTlPlaying(bool on)
{
    store(m_tlPlaying, on);
}

void EngineView::setSource(const QString &url)
{
    store(m_source, url);
}

void EngineView::setDeck(const QString &name)
{
    store(m_deck, name);
}

void EngineView::setLayersPacked(const QList<double> &packed)
{
    if (sameNumbers(m_layersPacked, packed))
        return;
    m_layersPacked = packed;
    emit changed();
}

void EngineView::setLayersSrc(const QStringList &sources)
{
    store(m_layersSrc, sources);
}

void EngineView::setLayersFx(const QVariantList &effects)
{
    if (m_layersFx == effects)
        return;
    m_layersFx = effects;
    m_fxDirty = true;
    emit changed();
}

void EngineView::setCompW(double width)
{
    if (sameNumber(m_compW, width))
        return;
    m_compW = width;
    emit changed();
}

void EngineView::setCompH(double height)
{
    if (sameNumber(m_compH, height))
        return;
    m_compH = height;
    emit changed();
}

void EngineView::setRouteFit(int fit)
{
    store(m_routeFit, fit);
}

void EngineView::setProduceShared(const QString &name)
{
    store(m_produceShared, name);
}

void EngineView::setSampleShared(const QString &name)
{
    store(m_sampleShared, name);
}

void EngineView::setFixedColorBufferWidth(int width)
{
    if (m_fixedWidth == width)
        return;
    m_fixedWidth = width;
    emit fixedColorBufferWidthChanged();
}

void EngineView::setFixedColorBufferHeight(int height)
{
    if (m_fixedHeight == height)
        return;
    m_fixedHeight = height;
    emit fixedColorBufferHeightChanged();
}

void EngineView::_setMeasFps(int f)
{
    if (m_measuredFps == f)
        return;
    m_measuredFps = f;
    emit measuredFpsChanged();
}

void EngineView::parkDecoders()
{
    m_parkRequest.store(true);
    m_parked.store(true);
    update();
}

void EngineView::unparkDecoders()
{
    m_parked.store(false);
    update();
}

bool EngineView::isParked() const
{
    return m_parked.load();
}

void EngineView::requestPixel(double u, double v)
{
    m_pixelU = u;
    m_pixelV = v;
    m_pixelPending.store(true);
    update();
}

void EngineView::_pixelDone(const QString &hex)
{
    emit pixelPicked(hex);
}

QSGNode *EngineView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QQuickWindow *win = window();
    if (!win)
        return oldNode;
    auto *node = static_cast<EngineViewNode *>(oldNode);
    if (!node) {
        node = new EngineViewNode(win);
        std::shared_ptr<EngineViewAnswers> answers = m_answers;
        node->renderer()->pixelPicked = [answers](const QString &hex) {
            emit answers->pixelPicked(hex);
        };
        node->renderer()->fpsMeasured = [answers](int fps) { emit answers->fpsMeasured(fps); };
    }

    if (m_fxDirty) {
        m_fxRecords =
            DeckFxRecord::fromEntries(CompositorEngine::deckFxEntriesFromMaps(m_layersFx));
        m_fxDirty = false;
    }
    EngineRenderer::Sync sync;
    sync.deck.deck = m_deck;
    sync.deck.packed = m_layersPacked;
    sync.deck.sources = m_layersSrc;
    sync.deck.effects = m_fxRecords;
    sync.deck.oneSource = m_source;
    sync.deck.transport = {m_playheadTime, m_followPlayhead, m_tlPlaying};
    sync.deck.parked = m_parked.load();
    sync.deck.parkRequest = m_parkRequest.exchange(false);
    sync.phase = float(m_phase);
    sync.produceName = m_produceShared.toUtf8();
    sync.sampleName = m_sampleShared.toUtf8();
    sync.compWidth = m_compW > 0 ? float(m_compW) : 1920.0f;
    sync.compHeight = m_compH > 0 ? float(m_compH) : 1080.0f;
    sync.routeFit = m_routeFit;
    const qreal dpr = win->effectiveDevicePixelRatio();
    const int w = m_fixedWidth > 0 ? m_fixedWidth : int(std::lround(width() * dpr));
    const int h = m_fixedHeight > 0 ? m_fixedHeight : int(std::lround(height() * dpr));
    sync.targetSize = QSize(std::max(1, w), std::max(1, h));
    sync.openGlWindow = win->rendererInterface() &&
                        win->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    if (m_pixelPending.exchange(false)) {
        sync.pixelRequest = true;
        sync.pixelU = m_pixelU;
        sync.pixelV = m_pixelV;
    }
    node->renderer()->synchronize(sync);
    node->frameWanted();
    node->setRect(boundingRect());
    return node;
}
