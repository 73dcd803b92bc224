// Opening a show of 2,000 cues through the project logic (read, parse, migrate, media paths,
// cue rows into their model, the saved-state baseline) against a baseline that only reads the
// same file and parses it and every cue's snapshot text with QJsonDocument. Goal: under 1 s and
// at most 1.5x the baseline.
#include "qml/projectlogic.h"
#include "services/rowmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kCues = 2000;
constexpr int kLayers = 4;
constexpr int kRuns = 9;

// One saved layer with the field count and value mix of a real one.
QString layerText(int cue, int layer)
{
    QString s = QStringLiteral("{\"src\":\"media/clip_%1_%2.mov\",\"audioSrc\":\"\",\"rot\":%3")
                    .arg(cue)
                    .arg(layer)
                    .arg((cue + layer) % 7 * 15);
    for (int f = 0; f < 52; ++f)
        s += QStringLiteral(",\"f%1\":%2")
                 .arg(f)
                 .arg(f % 3 == 0   ? QStringLiteral("1.25")
                      : f % 3 == 1 ? QStringLiteral("true")
                                   : QStringLiteral("\"n\""));
    s += QStringLiteral(",\"keys\":\"{}\",\"clips\":\"[]\",\"fx\":\"[]\",\"name\":\"Layer %1\"}")
             .arg(layer);
    return s;
}

QByteArray showText()
{
    QJsonArray cues;
    for (int c = 0; c < kCues; ++c) {
        QStringList layers;
        for (int l = 0; l < kLayers; ++l)
            layers << layerText(c, l);
        QJsonObject row;
        row.insert(QStringLiteral("name"), QStringLiteral("CUE %1").arg(c + 1));
        row.insert(QStringLiteral("cid"), QStringLiteral("C%1").arg(c, 0, 36));
        row.insert(QStringLiteral("snap"),
                   QStringLiteral("[") + layers.join(u',') + QStringLiteral("]"));
        row.insert(QStringLiteral("dur"), 30);
        row.insert(QStringLiteral("markers"), QStringLiteral("[]"));
        cues.append(row);
    }
    QJsonObject doc;
    doc.insert(QStringLiteral("ver"), 65);
    doc.insert(QStringLiteral("layerCues"), cues);
    doc.insert(QStringLiteral("cueTabs"),
               QJsonArray{QJsonObject{{"tid", "t1"}, {"name", "A"}, {"tc", false}}});
    doc.insert(QStringLiteral("pid"), QStringLiteral("Pbench"));
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/Bench");
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/Bench.zomo");
    const QByteArray bytes = showText();
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    std::printf("show file: %d cues, %.1f MB\n", kCues, bytes.size() / 1048576.0);

    std::vector<double> base, ours, ratios;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
            int layers = 0;
            for (const QJsonValue &row : doc.object().value(QStringLiteral("layerCues")).toArray())
                layers += int(QJsonDocument::fromJson(
                                  row.toObject().value(QStringLiteral("snap")).toString().toUtf8())
                                  .array()
                                  .size());
            if (layers != kCues * kLayers)
                return 1;
        }
        base.push_back(t.nsecsElapsed() / 1e6);

        QObject win;
        win.setProperty("projectDir", QString());
        win.setProperty("projectName", QString());
        win.setProperty("projectId", QString());
        win.setProperty("loading", false);
        RowModel layerCues;
        layerCues.setSchema({{QStringLiteral("name"), QString()},
                             {QStringLiteral("cid"), QString()},
                             {QStringLiteral("snap"), QStringLiteral("[]")},
                             {QStringLiteral("dur"), 0.0},
                             {QStringLiteral("markers"), QStringLiteral("[]")},
                             {QStringLiteral("thumb"), QString()}});
        ProjectLogic logic;
        logic.setUserDataDir(tmp.path() + QStringLiteral("/user"));
        logic.setProperty("win", QVariant::fromValue<QObject *>(&win));
        logic.setProperty("layerCues", QVariant::fromValue<QObject *>(&layerCues));
        t.restart();
        if (!logic.openProjectFile(file, QStringLiteral("bench")) || layerCues.count() != kCues)
            return 1;
        ours.push_back(t.nsecsElapsed() / 1e6);
        // Each run's pair ran back to back, so its ratio shares the machine's load of the moment.
        ratios.push_back(ours.back() / base.back());
    }
    const double b = median(base);
    const double o = median(ours);
    std::printf("baseline (read + parse file + parse every snapshot): %.1f ms (median)\n", b);
    std::printf("openProjectFile (read, parse, paths, rows, baseline of the saved state): %.1f ms "
                "(median)\n",
                o);
    std::printf(
        "ratio %.2fx (median of the %d runs' own ratios; goal: under 1000 ms and at most 1.50x)\n",
        median(ratios), kRuns);
    return 0;
}
