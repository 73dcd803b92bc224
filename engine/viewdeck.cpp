#include "engine/viewdeck.h"

#include "engine/decklayerblock.h"
#include "engine/sourcebinding.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"

#include <QHash>

#include <cmath>

ViewDeck::ViewDeck()
{
    // The one-source record has no timeline: its source runs by itself.
    m_oneSource.sourceTime = -1.0;
}

ViewDeck::~ViewDeck()
{
    releaseAll();
}

void ViewDeck::release(LayerState &layer)
{
    if (layer.source) {
        if (dropTextures)
            dropTextures(layer.source);
        releaseSource(layer.source, QString::fromUtf8(layer.sourceKey));
    }
    layer.source = nullptr;
    layer.bindAttempted = false;
}

void ViewDeck::releaseAll()
{
    release(m_oneSource);
    for (LayerState &layer : m_layers)
        release(layer);
}

int ViewDeck::boundSourceCount() const
{
    int count = m_oneSource.source ? 1 : 0;
    for (const LayerState &layer : m_layers)
        count += layer.source ? 1 : 0;
    return count;
}

void ViewDeck::takeRows(const Input &input, int count)
{
    const QList<DeckSlot> rows = DeckLayerBlock::slotsOf(input.packed);
    QList<QByteArray> urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i)
        urls.append(DeckLayerBlock::sourceAt(input.sources, i).toUtf8());

    QList<LayerState> released;
    std::vector<bool> moved;
    SourceBinding::reconcileLayers(m_layers, count, rows, urls, &released, &moved);
    for (LayerState &layer : released)
        release(layer);

    QHash<QByteArray, int> uses;
    for (const QByteArray &url : urls) {
        if (!url.isEmpty())
            ++uses[url];
    }
    for (int i = 0; i < count; ++i) {
        LayerState &layer = m_layers[i];
        const DeckSlot &slot = rows[i];
        const QByteArray &url = urls[i];
        const bool shared = !SourceBinding::isLiveUrl(url) && !url.isEmpty() && uses.value(url) > 1;
        const QString urlText = QString::fromUtf8(url);
        if (urlText == layer.url) {
            // A shared URL is held under a name with the row's timing: new timing, new holder.
            if (layer.bindAttempted && !moved[size_t(i)] &&
                (shared != layer.shared ||
                 (shared && SourceBinding::slotTimingDiffers(layer, slot)))) {
                release(layer);
                layer.positioned = false;
            }
        } else {
            release(layer);
            layer.url = urlText;
            layer.positioned = false;
        }
        layer.shared = shared;
        SourceBinding::takeSlotNumbers(layer, slot);
        SourceBinding::takeSlotEffects(layer, input.effects, slot.fxIndex);
    }
}

bool ViewDeck::seekFlag(const ViewSourceClock::Transport &transport)
{
    // NaN playheads never count as a jump (every comparison with them is false).
    bool seek = transport.followPlayhead && std::fabs(transport.playhead - m_lastPlayhead) > 0.25;
    m_lastPlayhead = transport.playhead;
    if (transport.followPlayhead && !transport.playing) {
        if (std::fabs(transport.playhead - m_lastScrub) > 0.02) {
            seek = true;
            m_lastScrub = transport.playhead;
        }
    } else if (transport.followPlayhead) {
        m_lastScrub = -999.0;
    }
    return seek;
}

void ViewDeck::park()
{
    auto parkOne = [this](LayerState &layer) {
        if (!layer.source)
            return;
        if (layer.source->isLive())
            release(layer);
        else
            layer.source->setPaused(true);
    };
    for (LayerState &layer : m_layers)
        parkOne(layer);
    parkOne(m_oneSource);
}

void ViewDeck::synchronize(const Input &input)
{
    m_deck = input.deck;
    if (input.oneSource != m_oneSource.url) {
        release(m_oneSource);
        m_oneSource.url = input.oneSource;
        m_oneSource.positioned = false;
    }

    const int count = DeckLayerBlock::slotCount(input.packed);
    if (count > 0) {
        takeRows(input, count);
    } else if (!m_layers.isEmpty()) {
        for (LayerState &layer : m_layers)
            release(layer);
        m_layers.clear();
    }

    const bool seek = seekFlag(input.transport);
    if (count > 0) {
        for (LayerState &layer : m_layers)
            ViewSourceClock::timeLayerSource(layer, input.transport, seek);
    } else {
        ViewSourceClock::timeLayerSource(m_oneSource, input.transport, seek);
    }

    m_parked = input.parked;
    if (input.parkRequest)
        park();
}

void ViewDeck::bindSources()
{
    if (!m_layers.isEmpty()) {
        for (LayerState &layer : m_layers)
            ViewSourceClock::bindLayerSource(layer, m_deck, m_parked);
    } else {
        ViewSourceClock::bindLayerSource(m_oneSource, m_deck, m_parked);
    }
}
