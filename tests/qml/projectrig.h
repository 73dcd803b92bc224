#pragma once

#include "fakelogic.h"
#include "projectfakes.h"

#include "qml/projectlogic.h"
#include "services/rowmodel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A project logic wired to fake neighbours, with its data folder and clock of its own.
struct ProjectRig {
    QTemporaryDir tmp;
    ProjectFakeConfig config;
    ProjectFakeWin win;
    ProjectFakeCueList cuelist;
    ProjectFakeTimeline tline;
    ProjectFakeCue cue;
    RowModel layerCues, layersModel, mediaModel, recentModel, cuesModel;
    QDateTime clock = QDateTime(QDate(2026, 12, 17), QTime(9, 0, 0));
    std::unique_ptr<ProjectLogic> logic;

    ProjectRig()
    {
        qmlTestApplication();
        layerCues.setSchema({{QStringLiteral("name"), QString()},
                             {QStringLiteral("snap"), QStringLiteral("[]")},
                             {QStringLiteral("thumb"), QString()},
                             {QStringLiteral("dur"), 0.0}});
        layersModel.setSchema({{QStringLiteral("src"), QString()}});
        mediaModel.setSchema({{QStringLiteral("n"), QString()},
                              {QStringLiteral("path"), QString()},
                              {QStringLiteral("info"), QString()},
                              {QStringLiteral("dur"), 0.0},
                              {QStringLiteral("ord"), 0.0},
                              {QStringLiteral("bin"), QString()},
                              {QStringLiteral("isBin"), false},
                              {QStringLiteral("cfps"), 0.0}});
        recentModel.setSchema({{QStringLiteral("name"), QString()},
                               {QStringLiteral("path"), QString()},
                               {QStringLiteral("ts"), QString()},
                               {QStringLiteral("cues"), 0},
                               {QStringLiteral("outs"), 0},
                               {QStringLiteral("thumb"), QString()}});
        cuesModel.setSchema({{QStringLiteral("name"), QString()},
                             {QStringLiteral("px"), 0.0},
                             {QStringLiteral("py"), 0.0},
                             {QStringLiteral("sx"), 0.0},
                             {QStringLiteral("sy"), 0.0},
                             {QStringLiteral("op"), 0.0}});
        win.config = &config;
        cuelist.rows = &layerCues;
        cue.cuelist = &cuelist;
        cue.tline = &tline;
        makeLogic();
    }

    void makeLogic()
    {
        logic = std::make_unique<ProjectLogic>();
        logic->setClockForTest([this] { return clock; });
        logic->setUserDataDir(tmp.path() + QStringLiteral("/user"));
        const auto obj = [](QObject *o) { return QVariant::fromValue<QObject *>(o); };
        logic->setProperty("win", obj(&win));
        logic->setProperty("cue", obj(&cue));
        logic->setProperty("layerCues", obj(&layerCues));
        logic->setProperty("layersModel", obj(&layersModel));
        logic->setProperty("mediaModel", obj(&mediaModel));
        logic->setProperty("recentModel", obj(&recentModel));
        logic->setProperty("cuesModel", obj(&cuesModel));
    }

    QString folder(const QString &name) const { return tmp.path() + QLatin1Char('/') + name; }

    // A saved show in its own folder, open.
    QString openShow(const QString &name)
    {
        const QString dir = folder(name);
        QDir().mkpath(dir);
        win.projectDir = dir;
        win.projectName = name;
        return dir + QLatin1Char('/') + name + QStringLiteral(".zomo");
    }

    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every file under root with its content, to show that nothing on disk changed.
    static QMap<QString, QByteArray> tree(const QString &root)
    {
        QMap<QString, QByteArray> out;
        QDir base(root);
        const QStringList files = base.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &f : files)
            out.insert(f, bytes(root + QLatin1Char('/') + f));
        for (const QString &d : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const auto sub = tree(root + QLatin1Char('/') + d);
            for (auto it = sub.begin(); it != sub.end(); ++it)
                out.insert(d + QLatin1Char('/') + it.key(), it.value());
        }
        return out;
    }
};
