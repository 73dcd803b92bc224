#include "core/qmltypes.h"
#include "outputs/actionpreview.h"
#include "testapplication.h"
#include "text/cuedisplay.h"

#include <gtest/gtest.h>

namespace
{

// The preview record is process-wide and never cleared, so one test walks it from its start.
TEST(ActionPreview, StartsStoppedThenDrawsItsLatestData)
{
    outputsTestApplication();
    CueDisplayState stopped;
    stopped.state = QStringLiteral("STOPPED");
    QSize size;
    QImage first = actionPreviewImage(&size, QSize());
    EXPECT_EQ(size, QSize(1280, 720));
    EXPECT_EQ(first, drawCueDisplay(1280, 720, stopped)) << "before any data";

    const QVariantMap data{{"show", "Gala"},
                           {"state", "LIVE"},
                           {"nowNum", "4"},
                           {"nowName", "Finale"},
                           {"nowFrac", 0.25},
                           {"clock", "22:10:00"},
                           {"markers", QVariantList{QVariantMap{{"t", "+00:00:04"}, {"eta", 4}}}}};
    const CueDisplayState parsed = parseCueDisplayState(data);
    const QImage landscape = drawCueDisplay(1280, 720, parsed);
    const QImage portrait = drawCueDisplay(720, 1280, parsed);
    ActionPreview service;
    const struct {
        QVariant rot;
        int turn;
    } cases[] = {{QVariant(), 0}, {90, 90}, {-270, 90}, {450, 90}, {-90, 270},
                 {45, 0},         {-45, 0}, {180, 180}, {"x", 0},  {359, 270}};
    for (const auto &c : cases) {
        QVariantMap map = data;
        if (c.rot.isValid())
            map[QStringLiteral("rot")] = c.rot;
        service.setData(map);
        size = QSize();
        const QImage img = actionPreviewImage(&size, QSize());
        const bool onSide = c.turn == 90 || c.turn == 270;
        EXPECT_EQ(size, QSize(1280, 720)) << c.rot.toString().toStdString();
        EXPECT_EQ(img, rotatedImage(onSide ? portrait : landscape, c.turn))
            << c.rot.toString().toStdString();
    }

    // A requested size scales to fit inside it; an empty or invalid one gives the full picture.
    service.setData(data);
    const struct {
        QSize requested, result;
    } sizes[] = {{QSize(640, 640), QSize(640, 360)},
                 {QSize(100, 720), QSize(100, 56)},
                 {QSize(), QSize(1280, 720)},
                 {QSize(0, 300), QSize(1280, 720)},
                 {QSize(-1, -1), QSize(1280, 720)}};
    for (const auto &c : sizes) {
        size = QSize();
        EXPECT_EQ(actionPreviewImage(&size, c.requested).size(), c.result) << c.requested.width();
        EXPECT_EQ(size, QSize(1280, 720));
    }
    EXPECT_FALSE(actionPreviewImage(nullptr, QSize(64, 36)).isNull()) << "no size pointer";
}

TEST(ActionPreview, JoinsTheInterfaceModuleAsASingleton)
{
    EXPECT_TRUE(zmQmlTypeNames().contains("ActionPreview"));
    const QMetaObject &mo = ActionPreview::staticMetaObject;
    EXPECT_TRUE(zm_qml_detail::classInfoIs(mo, "QML.Singleton", "true"));
    EXPECT_GE(mo.indexOfMethod("setData(QVariantMap)"), 0);
}

} // namespace
