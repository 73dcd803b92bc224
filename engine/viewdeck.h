#pragma once

#include "engine/deckfxrecord.h"
#include "engine/layerstate.h"
#include "engine/viewsourceclock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class IFrameSource;

// The layers of one engine view as its renderer keeps them from frame to frame: the deck's
// records rebuilt from the item's packed block (keeping open sources), the one-source record,
// the playhead-jump detection and parking. No GPU work: the renderer is told through
// `dropTextures` whenever a source's textures must go before the source goes back to the pool.
class ViewDeck
{
public:
    // What the item holds at a synchronize.
    struct Input {
        QString deck = QStringLiteral("program");
        QList<double> packed;
        QStringList sources;
        QList<DeckFxRecord> effects;
        QString oneSource;
        ViewSourceClock::Transport transport;
        bool parked = false;
        bool parkRequest = false; // one-shot: release live inputs, pause the rest
    };

    ViewDeck();
    ~ViewDeck();
    ViewDeck(const ViewDeck &) = delete;
    ViewDeck &operator=(const ViewDeck &) = delete;

    // Called with every source before it goes back to the pool.
    std::function<void(IFrameSource *)> dropTextures;

    // The synchronize step: takes the item's state, brings the records up to date and times
    // their sources.
    void synchronize(const Input &input);
    // Opens the sources of records not bound yet (the render step, before uploads).
    void bindSources();
    // Gives every source back (teardown); the records stay.
    void releaseAll();

    const QList<LayerState> &layers() const { return m_layers; }
    QList<LayerState> &layers() { return m_layers; }
    const LayerState &oneSource() const { return m_oneSource; }
    LayerState &oneSource() { return m_oneSource; }
    const QString &deck() const { return m_deck; }
    bool parked() const { return m_parked; }
    // Records that hold a source (the one-source record and every layer).
    int boundSourceCount() const;

private:
    void release(LayerState &layer);
    void takeRows(const Input &input, int count);
    bool seekFlag(const ViewSourceClock::Transport &transport);
    void park();

    QString m_deck = QStringLiteral("program");
    QList<LayerState> m_layers;
    LayerState m_oneSource;
    bool m_parked = false;
    double m_lastPlayhead = 0.0;
    double m_lastScrub = -999.0;
};
