#include "qml/exportlogic.h"

#include "core/version.h"
#include "qml/canvasexport.h"
#include "qml/qmlcall.h"
#include "services/fileio.h"

#include <QColor>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

ZM_QML_TYPE(ExportLogic);

namespace
{

double number(const QVariant &v, double fallback = 0)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

QString colourText(const QVariant &v)
{
    const QColor c = v.typeId() == QMetaType::QColor ? v.value<QColor>() : QColor(v.toString());
    return c.isValid() ? c.name(QColor::HexRgb) : QStringLiteral("#2f8df5");
}

QString versionText()
{
    return QString::fromLatin1(zmVersionText);
}

} // namespace

ExportLogic::ExportLogic(QObject *parent) : QObject(parent), m_fileIo(new FileIO(this)) {}

CanvasModel ExportLogic::canvasModel() const
{
    CanvasModel m;
    m.show = QmlCall::get(m_win, "projectName").toString();
    m.w = roundHalfUp(number(QmlCall::get(m_win, "compW"), 1920));
    m.h = roundHalfUp(number(QmlCall::get(m_win, "compH"), 1080));
    m.fps = number(QmlCall::get(m_win, "projectFps"), 25);
    const int displays = QmlCall::rowCount(m_outDisplays);
    const int slices = QmlCall::rowCount(m_outSlices);
    for (int i = 0; i < slices; ++i) {
        const QVariantMap s = QmlCall::row(m_outSlices, i);
        bool ok = false;
        const int disp = s.value(QStringLiteral("disp")).toInt(&ok);
        const QString out = ok && disp >= 0 && disp < displays
                                ? QmlCall::row(m_outDisplays, disp).value(QStringLiteral("name")).toString()
                                : QStringLiteral("—");
        const QVariant en = s.value(QStringLiteral("en"));
        const QVariant poly = s.value(QStringLiteral("polyOn"));
        m.screens.append(canvasScreenOf(
            s.value(QStringLiteral("name")).toString(), number(s.value(QStringLiteral("sx"))),
            number(s.value(QStringLiteral("sy"))), number(s.value(QStringLiteral("sw")), 1),
            number(s.value(QStringLiteral("sh")), 1), number(s.value(QStringLiteral("ow")), 1),
            number(s.value(QStringLiteral("oh")), 1), colourText(s.value(QStringLiteral("col"))),
            !(en.typeId() == QMetaType::Bool && !en.toBool()),
            poly.typeId() == QMetaType::Bool && poly.toBool(),
            number(s.value(QStringLiteral("inRot"))), out));
    }
    return m;
}

QVariantMap ExportLogic::modelToVariant(const CanvasModel &m)
{
    QVariantList screens;
    for (const CanvasScreen &s : m.screens)
        screens.append(QVariantMap{
            {QStringLiteral("name"), s.name},   {QStringLiteral("x"), s.x},
            {QStringLiteral("y"), s.y},         {QStringLiteral("w"), s.w},
            {QStringLiteral("h"), s.h},         {QStringLiteral("ow"), s.ow},
            {QStringLiteral("oh"), s.oh},       {QStringLiteral("dens"), s.dens},
            {QStringLiteral("col"), s.col},     {QStringLiteral("en"), s.en},
            {QStringLiteral("poly"), s.poly},   {QStringLiteral("inRot"), s.inRot},
            {QStringLiteral("out"), s.out}});
    return {{QStringLiteral("show"), m.show},
            {QStringLiteral("w"), m.w},
            {QStringLiteral("h"), m.h},
            {QStringLiteral("fps"), m.fps},
            {QStringLiteral("screens"), screens}};
}

namespace
{

CanvasScreen screenFromMap(const QVariantMap &v)
{
    CanvasScreen s;
    s.name = v.value(QStringLiteral("name")).toString();
    s.x = roundHalfUp(number(v.value(QStringLiteral("x"))));
    s.y = roundHalfUp(number(v.value(QStringLiteral("y"))));
    s.w = std::max(1LL, roundHalfUp(number(v.value(QStringLiteral("w")), 1)));
    s.h = std::max(1LL, roundHalfUp(number(v.value(QStringLiteral("h")), 1)));
    s.ow = std::max(1LL, roundHalfUp(number(v.value(QStringLiteral("ow")), 1)));
    s.oh = std::max(1LL, roundHalfUp(number(v.value(QStringLiteral("oh")), 1)));
    s.dens = roundHalfUp(number(v.value(QStringLiteral("dens")), 100));
    s.col = colourText(v.value(QStringLiteral("col")));
    s.en = !v.contains(QStringLiteral("en")) || v.value(QStringLiteral("en")).toBool();
    s.poly = v.value(QStringLiteral("poly")).toBool();
    s.inRot = roundHalfUp(number(v.value(QStringLiteral("inRot"))));
    s.out = v.value(QStringLiteral("out")).toString();
    return s;
}

} // namespace

CanvasModel ExportLogic::modelFromVariant(const QVariant &value)
{
    const QVariantMap v = QmlCall::plain(value).toMap();
    CanvasModel m;
    m.show = v.value(QStringLiteral("show")).toString();
    m.w = roundHalfUp(number(v.value(QStringLiteral("w")), 1920));
    m.h = roundHalfUp(number(v.value(QStringLiteral("h")), 1080));
    m.fps = number(v.value(QStringLiteral("fps")), 25);
    for (const QVariant &s : v.value(QStringLiteral("screens")).toList())
        m.screens.append(screenFromMap(s.toMap()));
    return m;
}

QVariantMap ExportLogic::canvasExportModel() const
{
    return modelToVariant(canvasModel());
}

QString ExportLogic::_cxLabel(const QVariant &s) const
{
    return canvasLabel(screenFromMap(QmlCall::plain(s).toMap()));
}

QString ExportLogic::canvasExportSvg(const QVariant &m) const
{
    return ::canvasExportSvg(modelFromVariant(m), versionText());
}

QString ExportLogic::canvasExportJsx(const QVariant &m) const
{
    return ::canvasExportJsx(modelFromVariant(m), versionText());
}

void ExportLogic::say(const QString &text, bool err)
{
    QmlCall::call(QmlCall::object(m_win, "config"), "prjSay", {text, err, QStringLiteral("map")});
}

QString ExportLogic::exportCanvas()
{
    const QString dir = QmlCall::get(m_win, "projectDir").toString();
    if (dir.isEmpty()) {
        say(QStringLiteral("Save the show first — the export goes into its folder"), true);
        QmlCall::call(m_saveDialog, "open");
        return {};
    }
    const QString folder = dir + QStringLiteral("/export");
    if (!m_fileIo->mkpath(folder)) {
        say(QStringLiteral("✗ Could not create ") + folder, true);
        return {};
    }
    const CanvasModel model = canvasModel();
    const QString base = folder + u'/' + canvasFileStem(model.show) + QStringLiteral("_canvas");
    const bool svg = m_fileIo->write(base + QStringLiteral(".svg"),
                                     ::canvasExportSvg(model, versionText()));
    const bool jsx = m_fileIo->write(base + QStringLiteral(".jsx"),
                                     ::canvasExportJsx(model, versionText()));
    if (!svg || !jsx) {
        say(QStringLiteral("✗ Could not write the export into ") + folder, true);
        return {};
    }
    say(QStringLiteral("✓ ") + QString::number(model.screens.size()) +
            QStringLiteral(" screen(s) → ") + QFileInfo(base).fileName() +
            QStringLiteral(".jsx (After Effects) + .svg — in ") + folder,
        false);
    return folder;
}

QVariantList ExportLogic::cueExportOrder() const
{
    QObject *cuelist = QmlCall::object(m_cue, "cuelist");
    const int rows = QmlCall::rowCount(m_layerCues);
    QList<std::pair<int, int>> order;
    for (int i = 0; i < rows; ++i) {
        const auto tab = QmlCall::call(cuelist, "cueTabNumOf", {i});
        bool ok = false;
        const int n = tab ? tab->toInt(&ok) : 1;
        order.append({ok ? n : 1, i});
    }
    std::stable_sort(order.begin(), order.end());
    QVariantList out;
    for (const auto &p : order)
        out.append(p.second);
    return out;
}

bool ExportLogic::cueTabs1() const
{
    return QmlCall::list(QmlCall::get(QmlCall::object(m_cue, "cuelist"), "cueTabs")).size() <= 1;
}

bool ExportLogic::revealPath(const QVariant &p)
{
    const QString path = QmlCall::isNone(p) ? QString() : QmlCall::plain(p).toString();
    QString abs = path;
    if (const auto made = QmlCall::call(m_win, "toAbs", {path}); made && made->isValid())
        abs = made->toString();
    if (!abs.isEmpty() && m_fileIo->reveal(abs))
        return true;
    QmlCall::call(m_win, "alertShow",
                  {QStringLiteral("Could not show this in Explorer:\n\n") +
                   (path.isEmpty() ? QStringLiteral("(no path)") : path) +
                   QStringLiteral("\n\nIt is not there any more — it was moved, renamed or the "
                                  "drive is disconnected.")});
    return false;
}
