#pragma once

#include "qml/projectlogic.h"
#include "services/rowmodel.h"

#include <QObject>
#include <QString>

// The show that the kill test's child saves and autosaves over and over: version n has a canvas
// n pixels wide and cue names that carry n, so each file on disk names the version it must equal.
struct ProjectKillShow {
    QObject win;
    RowModel layerCues;
    ProjectLogic logic;

    static constexpr int cueCount = 200;

    explicit ProjectKillShow(const QString &dir)
    {
        win.setProperty("projectDir", dir);
        win.setProperty("projectName", QStringLiteral("Kill"));
        win.setProperty("projectId", QStringLiteral("Pkill"));
        win.setProperty("compW", 0);
        win.setProperty("compH", 1080);
        win.setProperty("projectFps", 25);
        layerCues.setSchema(
            {{QStringLiteral("name"), QString()}, {QStringLiteral("snap"), QStringLiteral("[]")}});
        const QString snap =
            QStringLiteral("[") +
            QStringLiteral("{\"src\":\"/clips/a.mov\",\"rot\":0,\"x\":1.5,\"keys\":\"{}\"},")
                .repeated(20) +
            QStringLiteral("{}]");
        for (int i = 0; i < cueCount; ++i)
            layerCues.append({{QStringLiteral("name"), QString()}, {QStringLiteral("snap"), snap}});
        logic.setAutoSaveOn(false);
        logic.setAutoSaveKeep(3);
        logic.setProperty("win", QVariant::fromValue<QObject *>(&win));
        logic.setProperty("layerCues", QVariant::fromValue<QObject *>(&layerCues));
    }

    void setVersion(int n)
    {
        win.setProperty("compW", n);
        for (int i = 0; i < cueCount; ++i)
            layerCues.setProperty(i, QStringLiteral("name"),
                                  QStringLiteral("v%1 cue %2").arg(n).arg(i));
    }
};
