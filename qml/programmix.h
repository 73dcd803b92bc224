#pragma once

#include "core/qmltypes.h"
#include "qml/pumpmix.h"

#include <QObject>

// How a program monitor shows the two program decks, by the same alphas and wipe flag that the
// engine pump hands the compositor: the deck alphas, which deck lies on top, and how far a wipe
// has uncovered the incoming deck. Also the capped colour buffer of the monitor's mix view. The
// rules are plain functions; the object is their binding surface for the program view.
class ProgramMix : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool produce READ produce WRITE setProduce NOTIFY changed)
    Q_PROPERTY(bool useProgMix READ useProgMix WRITE setUseProgMix NOTIFY changed)
    Q_PROPERTY(bool transitioning READ transitioning WRITE setTransitioning NOTIFY changed)
    Q_PROPERTY(int transKind READ transKind WRITE setTransKind NOTIFY changed)
    Q_PROPERTY(int incoming READ incoming WRITE setIncoming NOTIFY changed)
    Q_PROPERTY(int live READ live WRITE setLive NOTIFY changed)
    Q_PROPERTY(double xfade READ xfade WRITE setXfade NOTIFY changed)
    Q_PROPERTY(double transSoft READ transSoft WRITE setTransSoft NOTIFY changed)
    Q_PROPERTY(double compW READ compW WRITE setCompW NOTIFY changed)
    Q_PROPERTY(double compH READ compH WRITE setCompH NOTIFY changed)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY changed)

    Q_PROPERTY(bool wipeOn READ wipeOn NOTIFY changed)
    Q_PROPERTY(double opacityA READ opacityA NOTIFY changed)
    Q_PROPERTY(double opacityB READ opacityB NOTIFY changed)
    Q_PROPERTY(double widthA READ widthA NOTIFY changed)
    Q_PROPERTY(double widthB READ widthB NOTIFY changed)
    Q_PROPERTY(bool clipA READ clipA NOTIFY changed)
    Q_PROPERTY(bool clipB READ clipB NOTIFY changed)
    Q_PROPERTY(int zA READ zA NOTIFY changed)
    Q_PROPERTY(int zB READ zB NOTIFY changed)

public:
    // The longer side of the mix view's colour buffer never exceeds this.
    static constexpr double colorBufferCap = 2560.0;

    struct Inputs {
        bool produce = false;
        bool useProgMix = false;
        bool transitioning = false;
        int transKind = 1; // 0 cut, 1 cross-fade, 2 wipe
        int incoming = 0;
        int live = 0;
        double xfade = 0.0;
        double transSoft = 0.08;
        double compW = 1920.0;
        double compH = 1080.0;
        double viewWidth = 0.0;
    };

    // One deck's container and view in the monitor.
    struct DeckLook {
        double opacity = 0.0;
        double width = 0.0;
        bool clip = false;
        int z = 1;
    };

    explicit ProgramMix(QObject *parent = nullptr);

    // The pump's mix of the two decks for these inputs.
    static PumpMix pumpMixOf(const Inputs &in);
    // The monitor draws the wipe itself: deck views mixed in the interface, a wipe running.
    static bool wipeOn(const Inputs &in);
    // How far the wipe's hard edge has come, as a fraction of the view's width (0 to 1).
    static double wipeFraction(double xfade, double transSoft, double compW, double compH);
    static DeckLook deckLook(const Inputs &in, int deck);
    // The fixed colour-buffer side for a view of w x h: the side scaled so that the longer one
    // is the cap, or 0 (follow the item) when the view is not larger than the cap.
    static int cappedSide(double side, double w, double h);

    Q_INVOKABLE int capSide(double side, double w, double h) const
    {
        return cappedSide(side, w, h);
    }

    bool wipeOn() const { return wipeOn(m_in); }
    double opacityA() const { return deckLook(m_in, 0).opacity; }
    double opacityB() const { return deckLook(m_in, 1).opacity; }
    double widthA() const { return deckLook(m_in, 0).width; }
    double widthB() const { return deckLook(m_in, 1).width; }
    bool clipA() const { return deckLook(m_in, 0).clip; }
    bool clipB() const { return deckLook(m_in, 1).clip; }
    int zA() const { return deckLook(m_in, 0).z; }
    int zB() const { return deckLook(m_in, 1).z; }

    bool produce() const { return m_in.produce; }
    bool useProgMix() const { return m_in.useProgMix; }
    bool transitioning() const { return m_in.transitioning; }
    int transKind() const { return m_in.transKind; }
    int incoming() const { return m_in.incoming; }
    int live() const { return m_in.live; }
    double xfade() const { return m_in.xfade; }
    double transSoft() const { return m_in.transSoft; }
    double compW() const { return m_in.compW; }
    double compH() const { return m_in.compH; }
    double viewWidth() const { return m_in.viewWidth; }

    void setProduce(bool v) { store(m_in.produce, v); }
    void setUseProgMix(bool v) { store(m_in.useProgMix, v); }
    void setTransitioning(bool v) { store(m_in.transitioning, v); }
    void setTransKind(int v) { store(m_in.transKind, v); }
    void setIncoming(int v) { store(m_in.incoming, v); }
    void setLive(int v) { store(m_in.live, v); }
    void setXfade(double v) { store(m_in.xfade, v); }
    void setTransSoft(double v) { store(m_in.transSoft, v); }
    void setCompW(double v) { store(m_in.compW, v); }
    void setCompH(double v) { store(m_in.compH, v); }
    void setViewWidth(double v) { store(m_in.viewWidth, v); }

signals:
    void changed();

private:
    template <typename T> void store(T &field, T value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    Inputs m_in;
};
