#include "diagnostics/selftest.h"

#include "text/cuedisplay.h"
#include "text/cuedisplaystate.h"

#include <QDir>
#include <QImage>

namespace
{

CueDisplayMarker marker(const QString &t, const QString &name, const QString &note, const char *col,
                        bool past, double frac, double eta)
{
    CueDisplayMarker m;
    m.label = t;
    m.name = name;
    m.note = note;
    m.colour = QColor(QLatin1String(col));
    m.past = past;
    m.frac = frac;
    m.eta = eta;
    return m;
}

// A show in the middle of a cue with a hold message, a skipped cue and four coming actions.
CueDisplayState sampleState()
{
    CueDisplayState s;
    s.show = QStringLiteral("BROADWAY_V002");
    s.clock = QStringLiteral("19:42:07");
    s.tc = QStringLiteral("00:12:41");
    s.tcSrc = QStringLiteral("LTC · TC ON");
    s.state = QStringLiteral("LIVE");
    s.nowNum = QStringLiteral("07");
    s.nowName = QStringLiteral("CAN CAN");
    s.nowElapsed = QStringLiteral("00:03:10");
    s.nowRemain = QStringLiteral("00:02:05");
    s.nowFrac = 0.6;
    s.nowOver = false;
    s.nextNum = QStringLiteral("08");
    s.nextName = QStringLiteral("PUT IN THE RITZ");
    s.nextLen = QStringLiteral("00:04:21");
    s.blink = true;
    s.skipped = 3;
    s.showPos = QStringLiteral("7 / 19");
    s.showLeft = QStringLiteral("~00:42:10");
    s.msg = QStringLiteral("HOLDING 5 MIN — waiting for the house");
    s.msgLeft = QStringLiteral("4:38");
    s.scale = 1;
    s.ticking = true;
    s.markers = {
        marker(QStringLiteral("+00:00:12"), QStringLiteral("Піро — відбій"),
               QStringLiteral("НЕ давати GO, поки піротехнік не підтвердив"), "#e05252", true, -1,
               -12),
        marker(QStringLiteral("−00:00:04"), QStringLiteral("Туман розходиться"), QString(),
               "#e3902f", false, 0.87, 2.5),
        marker(QStringLiteral("−00:00:21"), QStringLiteral("Люди замок, перехід на міст"),
               QStringLiteral("балет виходить справа, чекати кивок помрежисера"), "#3fb950", false,
               0.3, 8),
        marker(QStringLiteral("08 +00:01:40"), QStringLiteral("Світло 40%"), QString(), "#a371f7",
               false, -1, 1000000000),
    };
    return s;
}

bool saved(const QImage &image, const QString &name)
{
    return !image.isNull() && image.save(QStringLiteral("LOG/") + name + QStringLiteral(".png"));
}

bool sized(const QImage &image, int w, int h)
{
    return !image.isNull() && image.width() == w && image.height() == h;
}

} // namespace

// Draws the crew action screen at several sizes and in its special states into LOG/ for a person
// to look at; only whether each page was drawn at its size and saved is judged.
int zmRunActionTest()
{
    QDir().mkpath(QStringLiteral("LOG"));
    int pages = 0;
    const CueDisplayState sample = sampleState();

    const struct {
        int w;
        int h;
        const char *name;
    } sizes[] = {
        {1920, 1080, "1080p"}, {3840, 2160, "4k"}, {1280, 720, "720p"}, {1080, 1920, "portrait"}};
    for (const auto &s : sizes) {
        const QImage page = drawCueDisplay(s.w, s.h, sample);
        if (sized(page, s.w, s.h) &&
            saved(page, QStringLiteral("action-page-") + QLatin1String(s.name)))
            ++pages;
        else
            qWarning("[selftest] ACTIONTEST: %s FAILED", s.name);
    }

    CueDisplayState empty;
    empty.show = QStringLiteral("BROADWAY_V002");
    empty.clock = QStringLiteral("18:05:00");
    empty.tc = QStringLiteral("00:00:00");
    empty.tcSrc = QStringLiteral("TC OFF");
    empty.state = QStringLiteral("STOPPED");
    if (saved(drawCueDisplay(1920, 1080, empty), QStringLiteral("action-page-empty")))
        ++pages;
    else
        qWarning("[selftest] ACTIONTEST: empty FAILED");

    CueDisplayState overtime = sample;
    overtime.msg.clear();
    overtime.msgLeft.clear();
    overtime.state = QStringLiteral("HOLD");
    overtime.nowElapsed = QStringLiteral("00:08:33");
    overtime.nowRemain = QStringLiteral("+00:03:12");
    overtime.nowOver = true;
    overtime.nowFrac = 1.0;
    if (saved(drawCueDisplay(1920, 1080, overtime), QStringLiteral("action-page-overtime")))
        ++pages;
    else
        qWarning("[selftest] ACTIONTEST: overtime FAILED");

    const QImage bar = drawCueDisplayStale(1920, 1080, 0);
    if (sized(bar, 1920, 1080) && saved(bar, QStringLiteral("action-stale-bar")))
        ++pages;
    else
        qWarning("[selftest] ACTIONTEST: stale bar FAILED");

    const QImage turned = rotatedImage(drawCueDisplay(1080, 1920, sample), 90);
    const QImage overlay = drawCueDisplayStale(1920, 1080, 90);
    if (sized(turned, 1920, 1080) && sized(overlay, 1920, 1080) &&
        saved(turned, QStringLiteral("action-page-rot90")))
        ++pages;
    else
        qWarning("[selftest] ACTIONTEST: rot90 FAILED");

    const bool green = pages == 8;
    qInfo("[selftest] ACTIONTEST: %d/8 pages rendered -> %s  (LOG/action-page-*.png)", pages,
          green ? "GREEN" : "RED");
    return green ? 0 : 1;
}
ZM_SELF_TEST(zmRunActionTest);
