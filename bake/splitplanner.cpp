#include "bake/splitplanner.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace
{

constexpr double eps = 1e-6;

struct SplitCandidate {
    QString name;
    SetupBox box;
    double area = 0;
    QStringList notes;
};

const QSet<QString> &reservedDeviceNames()
{
    // A function-local static is built once, also when two threads ask first at the same time.
    static const QSet<QString> names = [] {
        QSet<QString> set{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                          QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) {
            set.insert(QStringLiteral("COM%1").arg(i));
            set.insert(QStringLiteral("LPT%1").arg(i));
        }
        return set;
    }();
    return names;
}

// Canvas coordinates far beyond any screen (or not finite) are held to a range whose sums
// cannot overflow.
int wholePixels(double v)
{
    constexpr double limit = 1 << 26;
    return std::isfinite(v) ? int(std::clamp(v, -limit, limit)) : 0;
}
int floorEps(double v)
{
    return wholePixels(std::floor(v + eps));
}
int ceilEps(double v)
{
    return wholePixels(std::ceil(v - eps));
}
int roundUp4(int v)
{
    return ((v + 3) / 4) * 4;
}

QString fitDescription(int fit)
{
    switch (fit) {
    case 1:
        return QStringLiteral("Fill: the video covers every screen, centred - its edges are cut");
    case 2:
        return QStringLiteral(
            "Stretch: the video is stretched to the screens - proportions change");
    case 3:
        return QStringLiteral(
            "1:1: no scaling, from the top-left corner, as ZOMO places a new layer");
    default:
        return QStringLiteral("Fit: the whole video, centred - screens outside it stay black");
    }
}

} // namespace

QString cleanPieceName(const QString &text)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString s = text;
    for (QChar &c : s) {
        if (c.unicode() < 32 || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    s = s.trimmed();
    while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    if (s.size() > 120)
        s = s.left(120).trimmed();
    if (s.isEmpty())
        s = QStringLiteral("piece");
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (reservedDeviceNames().contains((dot < 0 ? s : s.left(dot)).toUpper()))
        s.prepend(QLatin1Char('_'));
    return s;
}

QString pieceFileName(QSet<QString> &used, const QString &prefix, const QString &name)
{
    const QString trimmedPrefix = prefix.trimmed();
    const QString base = trimmedPrefix.isEmpty() ? name : trimmedPrefix + QLatin1Char('_') + name;
    const QString clean = cleanPieceName(base);
    QString candidate = clean;
    for (int n = 2; used.contains(candidate.toLower()); ++n)
        candidate = QStringLiteral("%1_%2").arg(clean).arg(n);
    used.insert(candidate.toLower());
    return candidate;
}

SplitPlan planSplit(const QJsonObject &setup, int unit, int panoW, int panoH, const QString &prefix,
                    int fit, const QStringList &skip)
{
    SplitPlan plan;
    if (panoW < 1 || panoH < 1) {
        plan.error = QStringLiteral("The size of the video is not known.");
        return plan;
    }
    const QJsonObject comp = setup.value(QLatin1String("comp")).toObject();
    plan.compW = qint32(comp.value(QLatin1String("w")).toInteger(0));
    plan.compH = qint32(comp.value(QLatin1String("h")).toInteger(0));
    const bool hasCanvas = plan.compW >= 1 && plan.compH >= 1;
    const int W = hasCanvas ? plan.compW : panoW;
    const int H = hasCanvas ? plan.compH : panoH;

    const QJsonArray slices = setup.value(QLatin1String("slices")).toArray();
    if (slices.isEmpty()) {
        plan.error = QStringLiteral("This file has no screens to split by.");
        return plan;
    }
    const QJsonArray displays = setup.value(QLatin1String("displays")).toArray();

    QList<SetupSlice> kept;
    QHash<QString, qsizetype> bySid;
    for (const QJsonValue &value : slices) {
        const SetupSlice slice = readSetupSlice(value.toObject());
        if (displayShowsAction(displays, slice.disp)) {
            plan.notes << QStringLiteral("%1 shows the ACTION page, not the picture - skipped.")
                              .arg(slice.name);
            continue;
        }
        kept.append(slice);
        if (!slice.sid.isEmpty())
            bySid.insert(slice.sid, kept.size() - 1);
    }

    QList<SplitCandidate> candidates;
    const auto addMember = [](SplitCandidate &c, const SetupSlice &slice) {
        uniteBox(c.box, slice.box);
        c.area += slice.box.area();
        if (!slice.note.isEmpty())
            c.notes << QStringLiteral("%1 %2").arg(slice.name, slice.note);
    };
    if (unit == 0) {
        for (const SetupSlice &slice : std::as_const(kept)) {
            SplitCandidate c{slice.name, slice.box, slice.box.area(), {}};
            if (!slice.note.isEmpty())
                c.notes << slice.note;
            candidates.append(c);
        }
    } else if (unit == 2) {
        for (qsizetype d = 0; d < displays.size(); ++d) {
            if (displayShowsAction(displays, int(d)))
                continue;
            SplitCandidate c;
            c.name = displays[d].toObject().value(QLatin1String("name")).toString();
            if (c.name.trimmed().isEmpty())
                c.name = QStringLiteral("OUT %1").arg(d + 1);
            bool any = false;
            for (const SetupSlice &slice : std::as_const(kept)) {
                if (slice.disp == d) {
                    addMember(c, slice);
                    any = true;
                }
            }
            if (any)
                candidates.append(c);
        }
    } else {
        const QJsonArray groups = setup.value(QLatin1String("screenGroups")).toArray();
        if (groups.isEmpty()) {
            plan.error = QStringLiteral("This setup has no screen groups. Make one in TO SCREEN: "
                                        "right-click a screen > Create group.");
            return plan;
        }
        int k = 0;
        for (const QJsonValue &value : groups) {
            ++k;
            const QJsonObject group = value.toObject();
            SplitCandidate c;
            c.name = group.value(QLatin1String("name")).toString();
            if (c.name.trimmed().isEmpty())
                c.name = QStringLiteral("GROUP %1").arg(k);
            bool any = false;
            for (const QJsonValue &member : group.value(QLatin1String("members")).toArray()) {
                const auto it = bySid.constFind(member.toString());
                if (member.toString().isEmpty() || it == bySid.constEnd())
                    continue;
                addMember(c, kept[*it]);
                any = true;
            }
            if (any)
                candidates.append(c);
        }
    }

    const QSet<QString> unticked(skip.cbegin(), skip.cend());

    const double canvasShape = double(W) / H;
    const bool shapesMatch = std::abs(double(panoW) / panoH - canvasShape) <= 0.005 * canvasShape;
    int originX = 0, originY = 0, tgtW = W, tgtH = H;
    if (!shapesMatch) {
        SetupBox ticked;
        for (const SplitCandidate &c : std::as_const(candidates)) {
            if (!unticked.contains(c.name))
                uniteBox(ticked, c.box);
        }
        if (ticked.valid) {
            const int x0 = std::clamp(floorEps(ticked.minX), 0, W);
            const int y0 = std::clamp(floorEps(ticked.minY), 0, H);
            const int x1 = std::clamp(ceilEps(ticked.maxX), 0, W);
            const int y1 = std::clamp(ceilEps(ticked.maxY), 0, H);
            if (x1 - x0 >= 1 && y1 - y0 >= 1) {
                originX = x0;
                originY = y0;
                tgtW = x1 - x0;
                tgtH = y1 - y0;
            }
        }
    }
    plan.tgtW = tgtW;
    plan.tgtH = tgtH;

    double sx = 1, sy = 1, ox = originX, oy = originY;
    if (!(tgtW == panoW && tgtH == panoH)) {
        const double kx = double(tgtW) / panoW;
        const double ky = double(tgtH) / panoH;
        if (fit == 0 || fit == 1) {
            const double s = fit == 0 ? std::min(kx, ky) : std::max(kx, ky);
            sx = sy = s;
            ox = originX + (tgtW - panoW * s) / 2;
            oy = originY + (tgtH - panoH * s) / 2;
        } else if (fit == 2) {
            sx = kx;
            sy = ky;
        }
        const bool onTicked = !shapesMatch && !(tgtW == W && tgtH == H);
        const QString text =
            onTicked
                ? QStringLiteral(
                      "The video is %1x%2 and goes on the ticked screens, %3x%4. %5. Each piece is "
                      "the size of its screen.")
                : QStringLiteral(
                      "The video is %1x%2 and the screen setup is %3x%4. %5. Each piece is the "
                      "size of its screen.");
        plan.notes << text.arg(panoW).arg(panoH).arg(tgtW).arg(tgtH).arg(fitDescription(fit));
    }

    QSet<QString> used;
    for (const SplitCandidate &c : std::as_const(candidates)) {
        if (unticked.contains(c.name)) {
            SplitPiece piece;
            piece.name = c.name;
            piece.file = pieceFileName(used, prefix, c.name);
            piece.w = roundUp4(ceilEps(c.box.maxX) - floorEps(c.box.minX));
            piece.h = roundUp4(ceilEps(c.box.maxY) - floorEps(c.box.minY));
            piece.skip = true;
            plan.pieces.append(piece);
            continue;
        }
        for (const QString &n : c.notes) {
            plan.notes << (unit == 0 ? QStringLiteral("%1 %2 - the piece is the box around it.")
                                     : QStringLiteral("%1: %2 - the piece is the box around it."))
                              .arg(c.name, n);
        }
        if (unit != 0 && c.area > 0 && c.box.area() > 1.5 * c.area) {
            const long percent = std::lround((c.box.area() / c.area - 1) * 100);
            plan.notes
                << QStringLiteral(
                       "%1: its screens are far apart, so the piece also carries %2% more picture "
                       "than the screens.")
                       .arg(c.name)
                       .arg(percent);
        }
        int x0 = floorEps(c.box.minX), y0 = floorEps(c.box.minY);
        int x1 = ceilEps(c.box.maxX), y1 = ceilEps(c.box.maxY);
        const bool pastEdge = x0 < 0 || y0 < 0 || x1 > W || y1 > H;
        x0 = std::clamp(x0, 0, W);
        x1 = std::clamp(x1, 0, W);
        y0 = std::clamp(y0, 0, H);
        y1 = std::clamp(y1, 0, H);
        const int sliceW = x1 - x0;
        const int sliceH = y1 - y0;
        if (sliceW < 1 || sliceH < 1) {
            plan.notes << QStringLiteral("%1 is outside the video - skipped.").arg(c.name);
            continue;
        }
        if (pastEdge)
            plan.notes << QStringLiteral("%1 goes past the edge of the video - cut to the frame.")
                              .arg(c.name);
        const int w = roundUp4(sliceW);
        const int h = roundUp4(sliceH);
        const int left = std::max(x0, ceilEps(ox));
        const int top = std::max(y0, ceilEps(oy));
        const int right = std::min(floorEps(ox + panoW * sx), x0 + w);
        const int bottom = std::min(floorEps(oy + panoH * sy), y0 + h);
        if (right - left < 1 || bottom - top < 1) {
            plan.notes << QStringLiteral("%1 falls outside the video - skipped.").arg(c.name);
            continue;
        }
        SplitPiece piece;
        piece.name = c.name;
        piece.x = std::clamp(floorEps((left - ox) / sx), 0, panoW - 1);
        piece.y = std::clamp(floorEps((top - oy) / sy), 0, panoH - 1);
        const int r = ceilEps((right - ox) / sx);
        const int b = ceilEps((bottom - oy) / sy);
        piece.cropW = std::clamp(r, piece.x + 1, panoW) - piece.x;
        piece.cropH = std::clamp(b, piece.y + 1, panoH) - piece.y;
        piece.w = w;
        piece.h = h;
        piece.sliceW = sliceW;
        piece.sliceH = sliceH;
        piece.scaleW = right - left;
        piece.scaleH = bottom - top;
        piece.padX = left - x0;
        piece.padY = top - y0;
        piece.file = pieceFileName(used, prefix, c.name);
        plan.pieces.append(piece);
    }

    if (plan.error.isEmpty() && !plan.pieces.isEmpty() &&
        std::all_of(plan.pieces.cbegin(), plan.pieces.cend(),
                    [](const SplitPiece &p) { return p.skip; }))
        plan.notes << QStringLiteral("Every piece is unticked - nothing to write.");
    if (plan.pieces.isEmpty() && plan.error.isEmpty())
        plan.error =
            QStringLiteral("Nothing to split: no screen of this setup falls on the video.");
    return plan;
}

QVariantMap planToMap(const SplitPlan &plan)
{
    QVariantList pieces;
    for (const SplitPiece &p : plan.pieces) {
        pieces.append(QVariantMap{{QStringLiteral("name"), p.name},
                                  {QStringLiteral("file"), p.file},
                                  {QStringLiteral("x"), p.x},
                                  {QStringLiteral("y"), p.y},
                                  {QStringLiteral("w"), p.w},
                                  {QStringLiteral("h"), p.h},
                                  {QStringLiteral("cropW"), p.cropW},
                                  {QStringLiteral("cropH"), p.cropH},
                                  {QStringLiteral("sliceW"), p.sliceW},
                                  {QStringLiteral("sliceH"), p.sliceH},
                                  {QStringLiteral("scaleW"), p.scaleW},
                                  {QStringLiteral("scaleH"), p.scaleH},
                                  {QStringLiteral("padX"), p.padX},
                                  {QStringLiteral("padY"), p.padY},
                                  {QStringLiteral("skip"), p.skip}});
    }
    return {{QStringLiteral("pieces"), pieces},    {QStringLiteral("notes"), plan.notes},
            {QStringLiteral("error"), plan.error}, {QStringLiteral("compW"), plan.compW},
            {QStringLiteral("compH"), plan.compH}, {QStringLiteral("tgtW"), plan.tgtW},
            {QStringLiteral("tgtH"), plan.tgtH}};
}

SplitPlan unreadableSetupPlan(const QString &error)
{
    SplitPlan plan;
    plan.error = error;
    return plan;
}

SplitPlan planFromJson(const QByteArray &json, int unit, int panoW, int panoH,
                       const QString &prefix, int fit, const QStringList &skip)
{
    QByteArray bytes = json;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return unreadableSetupPlan(QStringLiteral("This is not a ZOMO show or screen map file."));
    return planSplit(doc.object(), std::clamp(unit, 0, 2), panoW, panoH, prefix,
                     std::clamp(fit, 0, 3), skip);
}
