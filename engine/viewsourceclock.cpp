#include "engine/viewsourceclock.h"

#include "engine/layerclock.h"
#include "engine/layerstate.h"
#include "engine/sourcebinding.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"

#include <cmath>

QString ViewSourceClock::holderName(const QString &deck, const LayerState &layer)
{
    if (!layer.effectiveUrl.isEmpty())
        return deck + QLatin1Char('|') + layer.effectiveUrl;
    return SourceBinding::holderNameFor(deck.toUtf8(), layer.url, layer.shared, layer.clipStart,
                                        layer.sourceIn, layer.speed, layer.loop);
}

void ViewSourceClock::bindLayerSource(LayerState &layer, const QString &deck, bool parked)
{
    if (layer.bindAttempted || layer.url.isEmpty())
        return;
    if (parked && isLiveSourceUrl(layer.url))
        return;
    const QString holder = holderName(deck, layer);
    layer.sourceKey = holder.toUtf8();
    layer.source =
        acquireSource(holder, layer.effectiveUrl.isEmpty() ? layer.url : layer.effectiveUrl);
    if (layer.source) {
        if (layer.decodeW > 0 && layer.decodeH > 0)
            layer.source->setDecodeSize(layer.decodeW, layer.decodeH);
        if (!layer.source->isLive())
            layer.source->setPaused(true);
    }
    // A URL that cannot be opened is not tried again every frame.
    layer.bindAttempted = true;
}

void ViewSourceClock::timeLayerSource(LayerState &layer, const Transport &transport, bool force)
{
    const double playhead = transport.playhead;
    IFrameSource *source = layer.source;
    if (!source) {
        layer.inWindow = layer.insideWindow(playhead);
        return;
    }
    const double fd = source->frameDuration();
    const double duration = source->duration();
    const bool live = source->isLive();
    double t = layerSourceTime(playhead, layer.clipStart, layer.clipLen, layer.sourceIn,
                               layer.speed, layer.loop, duration, fd);
    source->setReverse(layer.speed < 0.0);
    if (layer.randSegFrames > 0.0 && !live && duration > 0.0 && fd > 0.0)
        t = layerRandomTime(t, layer.sourceIn, layer.randSegFrames, layer.randSeed, duration, fd);
    // A block with NaN timing shows the start of the media; a source never gets a NaN time.
    if (!std::isfinite(t))
        t = 0.0;
    source->setLoop(layer.loop);
    layer.sourceTime = transport.followPlayhead && !live ? t : -1.0;
    layer.inWindow = layer.insideWindow(playhead);

    if (!transport.followPlayhead) {
        source->setPaused(false);
    } else if (!transport.playing || layer.proxyHold) {
        source->setPaused(true);
        if (force || !layer.positioned) {
            source->seek(t);
            layer.positioned = true;
        }
    } else {
        source->setPaused(!layer.inWindow);
        if (layer.inWindow) {
            if (!layer.wasInWindow || force)
                source->seek(t);
            source->setTime(t);
        }
        layer.positioned = true;
    }
    layer.wasInWindow = layer.inWindow;
}
