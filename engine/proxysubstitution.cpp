#include "engine/proxysubstitution.h"

#include "engine/compositionatlas.h"
#include "engine/layerbounds.h"
#include "engine/layerstate.h"
#include "media/mediaprobe.h"
#include "media/proxylookup.h"

#include <atomic>

namespace
{
std::atomic<quint64> g_substitutions{0};
std::atomic<quint64> g_proxyOpens{0};
std::atomic<bool> g_bakeUsesProxies{false};
} // namespace

bool decideProxy(LayerState &layer, bool permitted, const QList<QRectF> &regions,
                 float canvasWidth, int sourceWidth, int sourceHeight, QByteArrayList &used,
                 QByteArrayList &awaited)
{
    QString e = layer.url;
    int pw = 0;
    int ph = 0;
    bool hold = false;
    const bool candidate = permitted && layer.pxOk && !layer.url.isEmpty() && !layer.cpOn &&
                           !layer.adj && !layer.fxPending &&
                           layer.splitMode == SplitMode::Ordinary && proxiesActive();
    if (candidate) {
        const QByteArray key = proxySourceKey(layer.url);
        if (!proxyOriginalWanted(key)) {
            ProxyLookup found;
            const bool known = lookupProxy(key, found);
            int w = known ? found.origWidth : 0;
            int h = known ? found.origHeight : 0;
            if ((w < 1 || h <= 0) && sourceWidth > 0 && sourceHeight > 0 &&
                (layer.effectiveUrl.isEmpty() || layer.effectiveUrl == layer.url)) {
                w = sourceWidth;
                h = sourceHeight;
            }
            if (w > 0 && h > 0) {
                const LayerBox box =
                    layerBounds(float(layer.px), float(layer.py), float(w * layer.sx / 100.0),
                                float(h * layer.sy / 100.0), float(layer.rot), float(layer.ax),
                                float(layer.ay), layer.sx, layer.sy, layer.cropL, layer.cropT,
                                layer.cropR, layer.cropB, canvasWidth);
                if (!boxMeetsRegions(box, regions)) {
                    if (!known) {
                        requestProxy(key);
                    } else if (found.state == int(ProxyState::Ready) &&
                               !found.proxyPath.isEmpty()) {
                        e = found.proxyPath;
                        pw = found.origWidth;
                        ph = found.origHeight;
                        used.append(key);
                        setConformAlias(e, layer.url);
                    } else if (found.state == int(ProxyState::Queued)) {
                        hold = true;
                        awaited.append(key);
                    }
                }
            }
        }
    }
    layer.proxyHold = hold;
    const QString previous = layer.effectiveUrl.isEmpty() ? layer.url : layer.effectiveUrl;
    const bool changed = previous != e || pw != layer.decodeW || ph != layer.decodeH;
    if (changed) {
        layer.bindAttempted = false;
        layer.positioned = false;
        if (e != layer.url)
            g_substitutions.fetch_add(1, std::memory_order_relaxed);
    }
    layer.effectiveUrl = e == layer.url ? QString() : e;
    layer.decodeW = pw;
    layer.decodeH = ph;
    return changed;
}

quint64 proxySubstitutionCount()
{
    return g_substitutions.load(std::memory_order_relaxed);
}

quint64 proxyOpenCount()
{
    return g_proxyOpens.load(std::memory_order_relaxed);
}

void noteProxyOpen()
{
    g_proxyOpens.fetch_add(1, std::memory_order_relaxed);
}

void setBakeUsesProxies(bool on)
{
    g_bakeUsesProxies.store(on, std::memory_order_relaxed);
}

bool bakeUsesProxies()
{
    return g_bakeUsesProxies.load(std::memory_order_relaxed);
}

void setProxyRegionRects(const QList<QRectF> &rects)
{
    setProxyRegionList(rects);
}
