#include "canvasexport.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace
{

QString num(long long v)
{
    return QString::number(v);
}

QString xmlText(QString s)
{
    // Control characters are not allowed anywhere in an XML document; a name that carries one
    // would make the whole drawing unreadable.
    s.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF;
    });
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    return s;
}

QString scriptString(QString s)
{
    s.replace(u'\\', QStringLiteral("\\\\"));
    s.replace(u'"', QStringLiteral("\\\""));
    // A line break inside a script string is a syntax error, and one in the head comment would
    // turn the rest of a name into code: they are written as escapes.
    s.replace(u'\n', QStringLiteral("\\n"));
    s.replace(u'\r', QStringLiteral("\\r"));
    s.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    s.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return u'"' + s + u'"';
}

QString scriptColour(const QString &col)
{
    const QString hex = col.startsWith(u'#') ? col.mid(1) : col;
    QStringList parts;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = hex.mid(i * 2, 2).toInt(&ok, 16);
        parts.append(QString::number((ok ? v : 0) / 255.0, 'f', 3));
    }
    return u'[' + parts.join(u',') + u']';
}

QString attr(const char *name, const QString &value)
{
    return u' ' + QLatin1String(name) + QStringLiteral("=\"") + value + u'"';
}

} // namespace

long long roundHalfUp(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<long long>(std::floor(std::clamp(v, -1e15, 1e15) + 0.5));
}

QString canvasNumber(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("0");
    if (v == std::floor(v) && std::abs(v) < 1e15)
        return QString::number(static_cast<long long>(v));
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

CanvasScreen canvasScreenOf(const QString &name, double sx, double sy, double sw, double sh,
                            double ow, double oh, const QString &col, bool en, bool poly,
                            double inRot, const QString &out)
{
    CanvasScreen s;
    s.name = name;
    s.x = roundHalfUp(sx);
    s.y = roundHalfUp(sy);
    s.w = std::max(1LL, roundHalfUp(sw));
    s.h = std::max(1LL, roundHalfUp(sh));
    s.ow = std::max(1LL, roundHalfUp(ow));
    s.oh = std::max(1LL, roundHalfUp(oh));
    s.dens = roundHalfUp(100.0 * std::min(double(s.w) / double(s.ow), double(s.h) / double(s.oh)));
    s.col = col;
    s.en = en;
    s.poly = poly;
    s.inRot = roundHalfUp(inRot);
    s.out = out;
    return s;
}

QString canvasLabel(const CanvasScreen &s)
{
    QString label = s.name + QStringLiteral("   IN ") + num(s.w) + u'×' + num(s.h) +
                    QStringLiteral(" @ ") + num(s.x) + u',' + num(s.y) +
                    QStringLiteral("   →   ") + s.out + u' ' + num(s.ow) + u'×' + num(s.oh) +
                    QStringLiteral(" (") + num(s.dens) + QStringLiteral("%)");
    if (s.inRot != 0)
        label += QStringLiteral("   ⟳") + num(s.inRot) + u'°';
    if (s.poly)
        label += QStringLiteral("   POLY");
    if (!s.en)
        label += QStringLiteral("   OFF");
    return label;
}

QString canvasExportSvg(const CanvasModel &m, const QString &version)
{
    QStringList out;
    out << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // A doubled hyphen would end the comment early and break the document.
    QString show = xmlText(m.show);
    while (show.contains(QLatin1String("--")))
        show.replace(QLatin1String("--"), QLatin1String("- -"));
    QString ver = version;
    while (ver.contains(QLatin1String("--")))
        ver.replace(QLatin1String("--"), QLatin1String("- -"));
    out << QStringLiteral("<!-- ZOMO ") + ver + QStringLiteral(" · canvas map of \"") + show +
               QStringLiteral("\" · ") + num(m.w) + u'×' + num(m.h) + QStringLiteral(" @ ") +
               canvasNumber(m.fps) + QStringLiteral(" fps. Numbers are CANVAS pixels. -->");
    out << QStringLiteral("<svg") + attr("xmlns", QStringLiteral("http://www.w3.org/2000/svg")) +
               attr("width", num(m.w)) + attr("height", num(m.h)) +
               attr("viewBox", QStringLiteral("0 0 ") + num(m.w) + u' ' + num(m.h)) + u'>';
    out << QStringLiteral("  <rect") + attr("width", num(m.w)) + attr("height", num(m.h)) +
               attr("fill", QStringLiteral("#0a0f18")) + QStringLiteral("/>");
    for (const CanvasScreen &s : m.screens) {
        const QString label = canvasLabel(s);
        const long long lf =
            std::max(11LL, std::min(roundHalfUp(s.h / 6.0), roundHalfUp(s.w / 26.0)));
        const long long lw = roundHalfUp(double(label.size()) * double(lf) * 0.55);
        const long long lh = roundHalfUp(lf * 1.9);
        const long long lx = roundHalfUp(s.x + s.w / 2.0 - lw / 2.0);
        const long long ly = roundHalfUp(s.y + s.h / 2.0 - lh / 2.0);
        out << QStringLiteral("  <g") +
                   attr("opacity", s.en ? QStringLiteral("1") : QStringLiteral("0.45")) + u'>';
        out << QStringLiteral("    <rect") + attr("x", num(s.x)) + attr("y", num(s.y)) +
                   attr("width", num(s.w)) + attr("height", num(s.h)) + attr("fill", s.col) +
                   attr("fill-opacity", QStringLiteral("0.18")) + attr("stroke", s.col) +
                   attr("stroke-width", QStringLiteral("2")) + QStringLiteral("/>");
        out << QStringLiteral("    <rect") + attr("x", num(lx)) + attr("y", num(ly)) +
                   attr("width", num(lw)) + attr("height", num(lh)) +
                   attr("rx", num(roundHalfUp(lf * 0.4))) +
                   attr("fill", QStringLiteral("#000000")) +
                   attr("fill-opacity", QStringLiteral("0.72")) + attr("stroke", s.col) +
                   attr("stroke-width", QStringLiteral("1")) + QStringLiteral("/>");
        out << QStringLiteral("    <text") + attr("x", canvasNumber(s.x + s.w / 2.0)) +
                   attr("y", num(ly + roundHalfUp(lh * 0.68))) +
                   attr("text-anchor", QStringLiteral("middle")) +
                   attr("font-family", QStringLiteral("Consolas,monospace")) +
                   attr("font-size", num(lf)) + attr("fill", QStringLiteral("#ffffff")) + u'>' +
                   xmlText(label) + QStringLiteral("</text>");
        out << QStringLiteral("  </g>");
    }
    out << QStringLiteral("  <rect") + attr("width", num(m.w)) + attr("height", num(m.h)) +
               attr("fill", QStringLiteral("none")) + attr("stroke", QStringLiteral("#2f8df5")) +
               attr("stroke-width", QStringLiteral("2")) + QStringLiteral("/>");
    out << QStringLiteral("</svg>");
    return out.join(u'\n') + u'\n';
}

QString canvasExportJsx(const CanvasModel &m, const QString &version)
{
    QStringList out;
    out << QStringLiteral("// ZOMO ") + version + QStringLiteral(" — canvas of the show ") +
               scriptString(m.show);
    out << QStringLiteral("// Run: After Effects → File → Scripts → Run Script File…");
    out << QStringLiteral(
        "// Builds a comp the size of the ZOMO canvas and puts every screen in it as a GUIDE");
    out << QStringLiteral(
        "// layer: visible while you work, invisible in the render. Numbers are canvas pixels;");
    out << QStringLiteral(
        "// the % in a layer name is how much of the wall's real resolution this area carries.");
    out << QStringLiteral("app.beginUndoGroup(\"ZOMO canvas\");");
    out << QStringLiteral("var c = app.project.items.addComp(") +
               scriptString(QStringLiteral("CANVAS · ") + m.show) + QStringLiteral(", ") +
               num(m.w) + QStringLiteral(", ") + num(m.h) + QStringLiteral(", 1, 60, ") +
               canvasNumber(m.fps) + QStringLiteral(");");
    for (qsizetype i = m.screens.size() - 1; i >= 0; --i) {
        const CanvasScreen &s = m.screens.at(i);
        const QString n = QString::number(i);
        const QString L = u'L' + n;
        const QString T = u'T' + n;
        const QString d = u'd' + n;
        const QString pos = u'[' + canvasNumber(s.x + s.w / 2.0) + QStringLiteral(", ") +
                            canvasNumber(s.y + s.h / 2.0) + u']';
        const long long fsz = std::max(12LL, roundHalfUp(std::min(s.h / 7.0, s.w / 22.0)));
        const long long sw = std::max(2LL, roundHalfUp(fsz / 8.0));
        out << QStringLiteral("var ") + L + QStringLiteral(" = c.layers.addSolid(") +
                   scriptColour(s.col) + QStringLiteral(", ") + scriptString(canvasLabel(s)) +
                   QStringLiteral(", ") + num(s.w) + QStringLiteral(", ") + num(s.h) +
                   QStringLiteral(", 1);");
        out << L + QStringLiteral(".property(\"Position\").setValue(") + pos + QStringLiteral(");");
        out << L + QStringLiteral(".guideLayer = true; ") + L +
                   QStringLiteral(".property(\"Opacity\").setValue(25);");
        if (!s.en)
            out << L + QStringLiteral(".enabled = false;");
        out << QStringLiteral("var ") + T + QStringLiteral(" = c.layers.addText(") +
                   scriptString(s.name) + QStringLiteral(" + \"\\r\" + ") +
                   scriptString(num(s.w) + QStringLiteral(" x ") + num(s.h)) +
                   QStringLiteral(" + \"\\r\" + ") +
                   scriptString(s.out + QStringLiteral("  ") + num(s.ow) + QStringLiteral(" x ") +
                                num(s.oh) + QStringLiteral("  (") + num(s.dens) +
                                QStringLiteral("%)")) +
                   QStringLiteral(");");
        out << QStringLiteral("try {");
        out << QStringLiteral("  var ") + d + QStringLiteral(" = ") + T +
                   QStringLiteral(".property(\"Source Text\").value;");
        out << QStringLiteral("  ") + d + QStringLiteral(".resetCharStyle();");
        out << QStringLiteral("  ") + d + QStringLiteral(".fontSize = ") + num(fsz) +
                   QStringLiteral("; ") + d + QStringLiteral(".applyFill = true; ") + d +
                   QStringLiteral(".fillColor = [1,1,1];");
        out << QStringLiteral("  ") + d + QStringLiteral(".applyStroke = true; ") + d +
                   QStringLiteral(".strokeColor = [0,0,0]; ") + d +
                   QStringLiteral(".strokeWidth = ") + num(sw) + u';';
        out << QStringLiteral("  ") + d + QStringLiteral(".strokeOverFill = false;");
        out << QStringLiteral("  ") + d +
                   QStringLiteral(".justification = ParagraphJustification.CENTER_JUSTIFY;");
        out << QStringLiteral("  ") + T + QStringLiteral(".property(\"Source Text\").setValue(") +
                   d + QStringLiteral(");");
        out << QStringLiteral("} catch (e) {}");
        out << T + QStringLiteral(".property(\"Position\").setValue(") + pos + QStringLiteral(");");
        out << T + QStringLiteral(".guideLayer = true;");
        if (!s.en)
            out << T + QStringLiteral(".enabled = false;");
    }
    out << QStringLiteral("c.openInViewer();");
    out << QStringLiteral("app.endUndoGroup();");
    return QChar(0xFEFF) + out.join(u'\n') + u'\n';
}

QString canvasFileStem(const QString &show)
{
    QString stem = show;
    for (const QChar c : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'})
        stem.replace(c, u'_');
    return stem;
}
