#pragma once

#include <QByteArrayList>
#include <QList>
#include <QRectF>
#include <QVariantList>

struct LayerState;

// Which file a deck layer decodes: on a show master a layer that lies wholly outside the
// canvas areas this machine shows may play the proxy copy the proxy store made of its file, or
// waits for it (held on its original) while the copy is made.

// Decides for one layer and tick: sets proxyHold, effectiveUrl, decodeW and decodeH and returns
// true when the layer's source must be rebound (bindAttempted and positioned are then cleared).
// `sourceWidth`/`sourceHeight`: the bound source's layout size, 0 when none. Keys of copies in
// use go to `used`, keys of copies waited for to `awaited`.
bool decideProxy(LayerState &layer, bool permitted, const QList<QRectF> &regions,
                 float canvasWidth, int sourceWidth, int sourceHeight, QByteArrayList &used,
                 QByteArrayList &awaited);

// Times a layer switched from its own file to another one (never reset).
quint64 proxySubstitutionCount();
// Source opens of another path than the layer's own (its copy); never reset.
quint64 proxyOpenCount();
void noteProxyOpen();

// The deck "bake" plays copies only while this is set; "progA" and "progB" always may.
void setBakeUsesProxies(bool on);
bool bakeUsesProxies();

// Replaces the canvas areas this machine shows, as CompositorEngine::setProxyRegions does.
void setProxyRegionRects(const QList<QRectF> &rects);
