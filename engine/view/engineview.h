#pragma once

#include "core/qmltypes.h"
#include "engine/deckfxrecord.h"

#include <QByteArray>
#include <QList>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <memory>

class EngineViewAnswers;

// The item through which the interface shows engine pictures. One item works one of three
// ways, chosen by which properties a document sets: `sampleShared` draws a published shared
// texture slot, `layersPacked`/`layersSrc`/`layersFx` render a whole deck of layers (and can
// publish the result under `produceShared`), and `source` fits one source into the view. The
// item holds properties, request flags and the redraw pacing; its renderer draws on Qt's render
// thread. Writing a property never asks for a frame: `phase`, park/unpark and pixel requests do.
class EngineView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(bool followPlayhead READ followPlayhead WRITE setFollowPlayhead NOTIFY changed)
    Q_PROPERTY(double playheadTime READ playheadTime WRITE setPlayheadTime NOTIFY changed)
    Q_PROPERTY(bool tlPlaying READ tlPlaying WRITE setTlPlaying NOTIFY changed)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(QString deck READ deck WRITE setDeck NOTIFY changed)
    Q_PROPERTY(QList<double> layersPacked READ layersPacked WRITE setLayersPacked NOTIFY changed)
    Q_PROPERTY(QStringList layersSrc READ layersSrc WRITE setLayersSrc NOTIFY changed)
    Q_PROPERTY(QVariantList layersFx READ layersFx WRITE setLayersFx NOTIFY changed)
    Q_PROPERTY(double compW READ compW WRITE setCompW NOTIFY changed)
    Q_PROPERTY(double compH READ compH WRITE setCompH NOTIFY changed)
    Q_PROPERTY(int routeFit READ routeFit WRITE setRouteFit NOTIFY changed)
    Q_PROPERTY(QString produceShared READ produceShared WRITE setProduceShared NOTIFY changed)
    Q_PROPERTY(QString sampleShared READ sampleShared WRITE setSampleShared NOTIFY changed)
    Q_PROPERTY(int measuredFps READ measuredFps NOTIFY measuredFpsChanged)
    // The colour buffer's pixel size; 0 follows the item's size on screen.
    Q_PROPERTY(int fixedColorBufferWidth READ fixedColorBufferWidth WRITE setFixedColorBufferWidth
                   NOTIFY fixedColorBufferWidthChanged)
    Q_PROPERTY(int fixedColorBufferHeight READ fixedColorBufferHeight WRITE
                   setFixedColorBufferHeight NOTIFY fixedColorBufferHeightChanged)

public:
    explicit EngineView(QQuickItem *parent = nullptr);
    ~EngineView() override;

    double phase() const { return m_phase; }
    void setPhase(double phase);
    bool followPlayhead() const { return m_followPlayhead; }
    void setFollowPlayhead(bool on);
    double playheadTime() const { return m_playheadTime; }
    void setPlayheadTime(double seconds);
    bool tlPlaying() const { return m_tlPlaying; }
    void setTlPlaying(bool on);
    QString source() const { return m_source; }
    void setSource(const QString &url);
    QString deck() const { return m_deck; }
    void setDeck(const QString &name);
    QList<double> layersPacked() const { return m_layersPacked; }
    void setLayersPacked(const QList<double> &packed);
    QStringList layersSrc() const { return m_layersSrc; }
    void setLayersSrc(const QStringList &sources);
    QVariantList layersFx() const { return m_layersFx; }
    void setLayersFx(const QVariantList &effects);
    double compW() const { return m_compW; }
    void setCompW(double width);
    double compH() const { return m_compH; }
    void setCompH(double height);
    int routeFit() const { return m_routeFit; }
    void setRouteFit(int fit);
    QString produceShared() const { return m_produceShared; }
    void setProduceShared(const QString &name);
    QString sampleShared() const { return m_sampleShared; }
    void setSampleShared(const QString &name);
    int measuredFps() const { return m_measuredFps; }
    int fixedColorBufferWidth() const { return m_fixedWidth; }
    void setFixedColorBufferWidth(int width);
    int fixedColorBufferHeight() const { return m_fixedHeight; }
    void setFixedColorBufferHeight(int height);

    Q_INVOKABLE void _setMeasFps(int f);
    Q_INVOKABLE void parkDecoders();
    Q_INVOKABLE void unparkDecoders();
    Q_INVOKABLE bool isParked() const;
    Q_INVOKABLE void requestPixel(double u, double v);
    Q_INVOKABLE void _pixelDone(const QString &hex);

    // Two doubles are the same value: NaN never is.
    static bool sameNumber(double a, double b);
    static bool sameNumbers(const QList<double> &a, const QList<double> &b);

signals:
    void phaseChanged();
    void changed();
    void measuredFpsChanged();
    void pixelPicked(const QString &hex);
    void fixedColorBufferWidthChanged();
    void fixedColorBufferHeightChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    template <typename T> void store(T &field, const T &value);

    double m_phase = 0.0;
    bool m_followPlayhead = false;
    double m_playheadTime = 0.0;
    bool m_tlPlaying = false;
    QString m_source;
    QString m_deck = QStringLiteral("program");
    QList<double> m_layersPacked;
    QStringList m_layersSrc;
    QVariantList m_layersFx;
    QList<DeckFxRecord> m_fxRecords; // layersFx read into records once per change
    bool m_fxDirty = false;
    double m_compW = 1920.0;
    double m_compH = 1080.0;
    int m_routeFit = 0;
    QString m_produceShared;
    QString m_sampleShared;
    int m_measuredFps = 0;
    int m_fixedWidth = 0;
    int m_fixedHeight = 0;

    std::atomic<bool> m_parkRequest{false};
    std::atomic<bool> m_parked{false};
    std::atomic<bool> m_pixelPending{false};
    double m_pixelU = 0.0;
    double m_pixelV = 0.0;
    qint64 m_lastSeenPublishes = -1;
    QString m_lastSeenSlot;
    qint64 m_lastRviewLineNs = 0;

    std::shared_ptr<EngineViewAnswers> m_answers;
};
