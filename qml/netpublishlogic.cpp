#include "qml/netpublishlogic.h"

#include "qml/netrules.h"
#include "qml/qmlcall.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlContext>
#include <QScreen>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(NetPublishLogic);

namespace
{

constexpr int displayEveryMs = 5000;
constexpr int statsEveryMs = 1000;
constexpr int maxScreens = 8;
constexpr int maxOutputPairs = 8;
constexpr double defaultTempWarn = 83;

QVariantMap mapOf(const QVariant &v)
{
    return QmlCall::plain(v).toMap();
}

double numOr(const QVariant &v, double fallback)
{
    return NetRules::num(v, fallback);
}

QString textOf(const QVariant &v)
{
    return NetRules::text(v);
}

} // namespace

NetPublishLogic::NetPublishLogic(QObject *parent)
    : QObject(parent),
      m_displayTimer(new StepTimer(displayEveryMs, StepTimer::Shot::Repeating, this)),
      m_statsTimer(new StepTimer(statsEveryMs, StepTimer::Shot::Repeating, this))
{
    connect(m_displayTimer, &StepTimer::triggered, this, &NetPublishLogic::netPublishDisplays);
    connect(m_statsTimer, &StepTimer::triggered, this, &NetPublishLogic::netPublishStats);
}

void NetPublishLogic::setWin(QObject *w)
{
    if (m_win == w)
        return;
    m_win = w;
    rewire();
    emit ownersChanged();
}

void NetPublishLogic::setService(const QString &name, QObject *svc)
{
    m_services.insert(name, svc);
}

void NetPublishLogic::useClock(StepClock *clock)
{
    m_displayTimer->useClock(clock);
    m_statsTimer->useClock(clock);
}

void NetPublishLogic::componentComplete()
{
    rewire();
}

QObject *NetPublishLogic::service(const QString &name) const
{
    const auto it = m_services.constFind(name);
    if (it != m_services.constEnd())
        return it.value();
    return QmlCall::service(this, name);
}

QObject *NetPublishLogic::winPart(const char *name) const
{
    return m_win ? QmlCall::object(m_win, name) : nullptr;
}

QVariant NetPublishLogic::callOn(QObject *obj, const char *fn, const QVariantList &args) const
{
    if (!obj)
        return QVariant();
    return QmlCall::call(obj, fn, args).value_or(QVariant());
}

void NetPublishLogic::rewire()
{
    for (const auto &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    const QMetaMethod follow = metaObject()->method(metaObject()->indexOfSlot("followNet()"));
    // The network logic may join the window after this object.
    if (m_win) {
        const int slot = m_win->metaObject()->indexOfProperty("net");
        if (slot >= 0 && m_win->metaObject()->property(slot).hasNotifySignal())
            m_links.append(connect(m_win, m_win->metaObject()->property(slot).notifySignal(), this,
                                   metaObject()->method(metaObject()->indexOfSlot("rewire()"))));
    }
    if (QObject *net = winPart("net")) {
        for (const char *p : {"netEnabled", "netRole"}) {
            const int index = net->metaObject()->indexOfProperty(p);
            if (index >= 0 && net->metaObject()->property(index).hasNotifySignal())
                m_links.append(
                    connect(net, net->metaObject()->property(index).notifySignal(), this, follow));
        }
    }
    followNet();
}

bool NetPublishLogic::netOn() const
{
    return QmlCall::truthy(QmlCall::get(winPart("net"), "netEnabled"));
}

int NetPublishLogic::netRole() const
{
    return int(numOr(QmlCall::plain(QmlCall::get(winPart("net"), "netRole")), 0));
}

void NetPublishLogic::followNet()
{
    const bool on = netOn();
    if (on && !m_wasOn) {
        netPublishDisplays();
        netPublishStats();
        m_displayTimer->start();
        m_statsTimer->start();
    } else if (!on) {
        m_displayTimer->stop();
        m_statsTimer->stop();
    }
    m_wasOn = on;
    // Role and network state decide what this machine renders.
    netPushCullRegions();
}

QList<NetPublishLogic::Screen> NetPublishLogic::screens() const
{
    if (m_screens)
        return *m_screens;
    QList<Screen> out;
    for (QScreen *s : QGuiApplication::screens()) {
        const double r = s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1.0;
        out.append({s->name(), int(std::lround(s->size().width() * r)),
                    int(std::lround(s->size().height() * r))});
    }
    return out;
}

QString NetPublishLogic::displayListJson() const
{
    int ui = -1;
    if (QmlCall::truthy(QmlCall::get(m_win, "visible"))) {
        const QVariant idx = callOn(winPart("outputs"), "uiMonIndex");
        ui = idx.isValid() ? int(numOr(idx, -1)) : -1;
    }
    const QList<Screen> list = screens();
    QJsonArray out;
    for (int i = 0; i < std::min<int>(int(list.size()), maxScreens); ++i) {
        QJsonObject e{{QStringLiteral("n"), list.at(i).name},
                      {QStringLiteral("w"), list.at(i).w},
                      {QStringLiteral("h"), list.at(i).h}};
        if (i == ui)
            e.insert(QStringLiteral("u"), 1);
        out.append(e);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

void NetPublishLogic::netPublishDisplays()
{
    callOn(service(QStringLiteral("NetSync")), "setDisplays", {displayListJson()});
}

void NetPublishLogic::netPublishStats()
{
    callOn(service(QStringLiteral("NetSync")), "setMachineStats",
           {QmlCall::json(QVariant(netSysState()))});
}

bool NetPublishLogic::outIsMine(int i) const
{
    const auto mine = QmlCall::call(winPart("outputs"), "outIsMine", {i});
    return mine ? QmlCall::truthy(*mine) : true;
}

QString NetPublishLogic::version() const
{
    if (!m_version.isEmpty())
        return m_version;
    if (QQmlContext *context = qmlContext(this))
        return textOf(context->contextProperty(QStringLiteral("ZM_VER")));
    return QString();
}

QVariantMap NetPublishLogic::netSysState() const
{
    QObject *stats = service(QStringLiteral("SystemStats"));
    QVariantMap render;
    for (const QVariant &g : QmlCall::list(QmlCall::get(stats, "gpus"))) {
        if (QmlCall::truthy(mapOf(g).value(QStringLiteral("render")))) {
            render = mapOf(g);
            break;
        }
    }
    QVariantList pairs;
    QObject *presenter = service(QStringLiteral("OutputPresenter"));
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays) && pairs.size() < maxOutputPairs; ++i) {
        const QVariantMap d = QmlCall::row(m_outDisplays, i);
        if (QmlCall::plain(d.value(QStringLiteral("open"))) != QVariant(true) || !outIsMine(i))
            continue;
        pairs << QVariant(
            QVariantList{textOf(d.value(QStringLiteral("name"))),
                         std::max(0.0, numOr(callOn(presenter, "outputFps", {i}), 0))});
    }
    QVariant fps = callOn(winPart("remote"), "remoteRenderFps");
    if (!fps.isValid())
        fps = callOn(m_win, "renderFps");
    QVariantMap s{{QStringLiteral("cpu"), numOr(QmlCall::get(stats, "cpu"), 0)},
                  {QStringLiteral("ram"), numOr(QmlCall::get(stats, "ram"), 0)},
                  {QStringLiteral("vr"), numOr(QmlCall::get(stats, "gpu"), 0)},
                  {QStringLiteral("fa"), numOr(QmlCall::get(stats, "frameAlert"), 0)},
                  {QStringLiteral("fps"), std::round(numOr(fps, 0))},
                  {QStringLiteral("ver"), version()},
                  {QStringLiteral("ui"), QmlCall::truthy(QmlCall::get(m_win, "visible")) ? 1 : 0},
                  {QStringLiteral("o"), pairs}};
    const double gl = numOr(QmlCall::get(stats, "gpuLoad"), -1);
    if (gl >= 0)
        s.insert(QStringLiteral("gl"), gl);
    const double temp = numOr(render.value(QStringLiteral("temp")), 0);
    if (temp > 0) {
        const double warn = numOr(render.value(QStringLiteral("tempWarn")), 0);
        s.insert(QStringLiteral("t"), temp);
        s.insert(QStringLiteral("tw"), warn > 0 ? warn : defaultTempWarn);
    }
    return s;
}

QVariantMap NetPublishLogic::netSysInfo(const QVariant &sv)
{
    const QVariant plain = QmlCall::plain(sv);
    if (plain.typeId() != QMetaType::QVariantMap)
        return {{QStringLiteral("line"), QString()},
                {QStringLiteral("hot"), false},
                {QStringLiteral("drop"), false}};
    const QVariantMap s = plain.toMap();
    const auto has = [&](const char *k) { return s.contains(QLatin1String(k)); };
    const auto t = [&](const char *k) { return textOf(s.value(QLatin1String(k))); };
    QStringList parts;
    if (has("gl"))
        parts << QStringLiteral("GPU ") + t("gl") + QLatin1Char('%');
    if (has("t"))
        parts << t("t") + QStringLiteral("°C");
    if (has("vr"))
        parts << QStringLiteral("VRAM ") + t("vr") + QLatin1Char('%');
    if (has("cpu"))
        parts << QStringLiteral("CPU ") + t("cpu") + QLatin1Char('%');
    if (has("fps"))
        parts << QStringLiteral("render ") + t("fps") + QStringLiteral(" fps");
    const QVariant o = QmlCall::plain(s.value(QStringLiteral("o")));
    if (o.typeId() == QMetaType::QVariantList) {
        for (const QVariant &pair : o.toList()) {
            const QVariantList p = QmlCall::plain(pair).toList();
            parts << textOf(p.value(0)) + QLatin1Char(' ') + textOf(p.value(1)) +
                         QStringLiteral(" fps");
        }
    }
    const QVariant ver = QmlCall::plain(s.value(QStringLiteral("ver")));
    if (ver.typeId() == QMetaType::QString && !ver.toString().isEmpty())
        parts << QStringLiteral("ZOMO ") + ver.toString();
    const bool hot =
        has("t") &&
        numOr(s.value(QStringLiteral("t")), 0) >=
            (has("tw") ? numOr(s.value(QStringLiteral("tw")), defaultTempWarn) : defaultTempWarn);
    const double fa = numOr(s.value(QStringLiteral("fa")), 0);
    return {{QStringLiteral("line"), parts.join(QStringLiteral(" · "))},
            {QStringLiteral("hot"), hot},
            {QStringLiteral("drop"), fa == 1 || fa == 2}};
}

QVariantList NetPublishLogic::regions(bool enabledOnly) const
{
    QVariantList out;
    const int nSlices = QmlCall::rowCount(m_outSlices);
    for (int i = 0; i < QmlCall::rowCount(m_outDisplays); ++i) {
        if (!outIsMine(i))
            continue;
        for (int k = 0; k < nSlices; ++k) {
            const QVariantMap s = QmlCall::row(m_outSlices, k);
            if (int(numOr(s.value(QStringLiteral("disp")), 0)) != i)
                continue;
            if (enabledOnly && !QmlCall::truthy(s.value(QStringLiteral("en"), true)))
                continue;
            out << QVariant(
                QVariantMap{{QStringLiteral("x"), numOr(s.value(QStringLiteral("sx")), 0)},
                            {QStringLiteral("y"), numOr(s.value(QStringLiteral("sy")), 0)},
                            {QStringLiteral("w"), numOr(s.value(QStringLiteral("sw")), 0)},
                            {QStringLiteral("h"), numOr(s.value(QStringLiteral("sh")), 0)}});
        }
    }
    return out;
}

QVariantList NetPublishLogic::netProxyRegions() const
{
    if (!netOn() || netRole() != NetRules::Master)
        return {};
    return regions(false);
}

void NetPublishLogic::netPushCullRegions()
{
    int role = 0;
    QVariantList cull;
    const int r = netRole();
    if (netOn() && r >= NetRules::Master && r <= NetRules::Node) {
        role = r == NetRules::Node ? 2 : 1;
        cull = regions(true);
    }
    QObject *comp = service(QStringLiteral("CompositorEngine"));
    callOn(comp, "setCullRole", {role});
    callOn(comp, "setCullRegions", {QVariant(cull)});
    callOn(comp, "setProxyRegions", {QVariant(netProxyRegions())});
}

void NetPublishLogic::syncHeadlessPreviews()
{
    const int tab = int(numOr(QmlCall::get(m_win, "currentTab"), 0));
    const bool want = tab == 0 || tab == 2 || tab == 3;
    QObject *outputs = winPart("outputs");
    QObject *presenter = service(QStringLiteral("OutputPresenter"));
    const int fps = int(std::lround(numOr(QmlCall::get(m_win, "projectFps"), 25)));
    const int screenCount = int(screens().size());
    const int n = QmlCall::rowCount(m_outDisplays);
    for (int i = 0; i < n; ++i) {
        const QVariantMap d = QmlCall::row(m_outDisplays, i);
        QString dev = textOf(callOn(outputs, "outEffDev", {i}));
        if (dev.isEmpty())
            dev = textOf(d.value(QStringLiteral("dev")));
        if (dev.isEmpty())
            dev = QStringLiteral("mon");
        const bool open = QmlCall::plain(d.value(QStringLiteral("open"))) == QVariant(true);
        const bool ndi = open && dev == QLatin1String("ndi");
        const bool sdi = open && dev == QLatin1String("sdi");
        const bool spout = open && dev == QLatin1String("spout");
        const bool pix = open && dev == QLatin1String("pixelmap");
        const bool aja = open && dev == QLatin1String("aja");
        const bool sender = ndi || sdi || spout || pix || aja;
        bool virt = false;
        if (const auto v = outputs ? QmlCall::call(outputs, "dispVirtual", {i}) : std::nullopt) {
            virt = QmlCall::truthy(*v);
        } else {
            // No monitor to open on: a device output, or a monitor this machine does not have.
            const QVariant mon = callOn(outputs, "outEffMon", {i});
            const int m = int(numOr(mon.isValid() ? mon : d.value(QStringLiteral("mon")), -1));
            virt = dev != QLatin1String("mon") || m < 0 || m >= screenCount;
        }
        const bool headless = !open || virt;
        const bool previewOnly = (tab == 0 || tab == 2) && !sender;
        const int w = int(numOr(d.value(QStringLiteral("w")), 0));
        const int h = int(numOr(d.value(QStringLiteral("h")), 0));
        if (headless && (want || sender))
            callOn(presenter, "openHeadless", {i, w, h, previewOnly});
        else if (headless)
            callOn(presenter, "closeHeadless", {i});
        const QString sendName =
            QStringLiteral("ZOMO · ") + textOf(d.value(QStringLiteral("name")));
        const int devIdx = int(numOr(callOn(outputs, "outEffDevIdx", {i}), 0));
        callOn(service(QStringLiteral("NdiOut")), "setOut", {i, ndi, sendName, fps});
        callOn(service(QStringLiteral("DeckLinkOut")), "setOut", {i, sdi, devIdx, w, h, fps});
        callOn(service(QStringLiteral("AjaOut")), "setOut", {i, aja, devIdx, w, h, fps});
        callOn(service(QStringLiteral("SpoutOut")), "setOut", {i, spout, sendName, fps});
        callOn(service(QStringLiteral("PixelOut")), "setOut", {i, pix, fps});
    }
    for (const char *name : {"NdiOut", "DeckLinkOut", "AjaOut", "SpoutOut", "PixelOut"})
        callOn(service(QLatin1String(name)), "stopFrom", {n});
    QmlCall::set(outputs, "nativeCfgDirty", true);
}
