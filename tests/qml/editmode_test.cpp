#include "qml/editmode.h"
#include "qml/formatlogic.h"
#include "services/rowmodel.h"
#include "tests/qml/editlogicfakes.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace editfakes;

namespace
{

const QString offText = QStringLiteral("EDIT is turned off");
const QString lockText =
    QStringLiteral("SHOW MODE is on - unlock the show to prepare cues in EDIT");
const QString nodeText =
    QStringLiteral("This machine is a render node - cues are prepared on the master");
const QString backupText = QStringLiteral(
    "This machine is the backup - cues are prepared on the master (or take over the show first)");

struct Guard {
    FakeWin win;
    FakeNet net;
    FakeClipboard clipboard;
    FakeCueItem cue;
    FakeCueList cuelist;
    FakeOnAir onair;
    RowModel cues;
    FormatLogic fmt;
    EditMode rules;

    Guard()
    {
        ensureTestApp();
        win.net = &net;
        win.clipboard = &clipboard;
        win.fmt = &fmt;
        cue.cuelist = &cuelist;
        cue.onair = &onair;
        cues.setSchema({{"name", ""}, {"tab", ""}});
        for (int i = 0; i < 8; ++i)
            cues.append({{"name", "c"}, {"tab", i < 3 ? "a" : "b"}});
        fmt.setWin(&win);
        fmt.setCue(&cue);
        fmt.setLayerCues(&cues);
        rules.setAppWin(&win);
        rules.setCueItem(&cue);
    }
};

// Collects the log lines written while it lives.
class LogLines
{
public:
    LogLines() : m_previous(qInstallMessageHandler(&LogLines::handle)) { lines().clear(); }
    ~LogLines() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        lines().append(text);
    }
    QtMessageHandler m_previous;
};

TEST(EditMode, RefusalsComeInOrder)
{
    const struct {
        bool editEnabled;
        bool locked;
        bool netOn;
        int role;
        bool tookOver;
        int cue;
        int onAirCue;
        bool muted;
        QString expected;
    } cases[] = {
        // EDIT turned off wins over everything.
        {false, true, true, 3, false, 2, 2, false, offText},
        {false, false, false, 0, false, -1, -1, false, offText},
        // SHOW MODE wins over the machine's role.
        {true, true, true, 2, false, -1, -1, false, lockText},
        {true, true, false, 0, false, 2, 2, false, lockText},
        // Receivers: a render node never, a backup until it has taken over.
        {true, false, true, 3, false, -1, -1, false, nodeText},
        {true, false, true, 3, true, -1, -1, false, nodeText},
        {true, false, true, 2, false, -1, -1, false, backupText},
        {true, false, true, 2, true, -1, -1, false, QString()},
        {true, false, true, 1, false, -1, -1, false, QString()},
        // Multi-machine off: the role is ignored.
        {true, false, false, 3, false, -1, -1, false, QString()},
        {true, false, false, 2, false, -1, -1, false, QString()},
        // The cue on air cannot be opened in EDIT; EDIT without a cue is fine.
        {true, false, false, 0, false, 4, 4, false,
         QStringLiteral("Cue 02 is on air - change it in PROGRAM, or open another cue in EDIT")},
        {true, false, false, 0, false, 3, 4, false, QString()},
        {true, false, false, 0, false, -1, 4, false, QString()},
        {true, false, false, 0, false, -1, -1, false, QString()},
        // After STOP ALL nothing counts as on air.
        {true, false, false, 0, false, 4, 4, true, QString()},
    };
    for (const auto &c : cases) {
        Guard g;
        g.cue.editEnabled = c.editEnabled;
        g.win.showLocked = c.locked;
        g.net.netEnabled = c.netOn;
        g.net.netRole = c.role;
        g.net.netTookOver = c.tookOver;
        g.onair.progLayerCue = c.onAirCue;
        g.cue.airMuted = c.muted;
        EXPECT_EQ(g.rules.whyNot(c.cue), c.expected)
            << "edit " << c.editEnabled << " lock " << c.locked << " net " << c.netOn << " role "
            << c.role << " took " << c.tookOver << " cue " << c.cue << " air " << c.onAirCue
            << " muted " << c.muted;
    }
}

TEST(EditMode, TheCueOnAirIsNamedByItsLabel)
{
    Guard g;
    g.onair.progLayerCue = 6;
    EXPECT_EQ(g.rules.whyNot(6),
              "Cue 04 is on air - change it in PROGRAM, or open another cue in EDIT");
    g.cuelist.cueTabs = QVariantList{QVariantMap{{"tid", "a"}}, QVariantMap{{"tid", "b"}}};
    EXPECT_EQ(g.rules.whyNot(6),
              "Cue addr:6 is on air - change it in PROGRAM, or open another cue in EDIT");
}

TEST(EditMode, OnAirAndReceiverChecks)
{
    Guard g;
    g.onair.progLayerCue = 2;
    EXPECT_TRUE(g.rules.onAir(2));
    EXPECT_FALSE(g.rules.onAir(1));
    EXPECT_FALSE(g.rules.onAir(-1));
    g.onair.progLayerCue = -1;
    EXPECT_FALSE(g.rules.onAir(-1)); // "none" is not a cue
    g.net.netEnabled = true;
    g.net.netRole = 2;
    EXPECT_TRUE(g.rules.receiverBlocked());
    g.net.netTookOver = true;
    EXPECT_FALSE(g.rules.receiverBlocked());

    // Without a window or an editor there is nothing to refuse.
    LogLines log;
    EditMode bare;
    EXPECT_EQ(bare.whyNot(0), "");
    EXPECT_FALSE(bare.onAir(0));
    EXPECT_FALSE(bare.receiverBlocked());
    EXPECT_FALSE(bare.refuse(QStringLiteral("nowhere to show")));
}

TEST(EditMode, ARefusalIsShownLoggedAndClearedLater)
{
    Guard g;
    LogLines log;
    EXPECT_FALSE(g.rules.refuse(QStringLiteral("first")));
    EXPECT_EQ(g.clipboard.editMsg, "first");
    EXPECT_EQ(LogLines::lines(), QStringList{"[edit] refused: first"});
    QTimer *timer = g.rules.msgTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 6000);

    // A newer refusal replaces the text at once and starts the time again.
    timer->stop();
    EXPECT_FALSE(g.rules.refuse(QStringLiteral("second")));
    EXPECT_EQ(g.clipboard.editMsg, "second");
    EXPECT_TRUE(timer->isActive());

    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    EXPECT_EQ(g.clipboard.editMsg, "");

    // An empty refusal still refuses.
    EXPECT_FALSE(g.rules.refuse(QString()));
    EXPECT_EQ(LogLines::lines().last(), "[edit] refused: ");
}

} // namespace
