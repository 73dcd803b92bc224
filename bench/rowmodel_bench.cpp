// Row reads from QML: RowModel against a QStandardItemModel holding the same 10,000 cue rows.
//
// What is compared. The interface's logic reads cue rows in scripts: it walks the rows and
// reads fields of each (find a cue, sum durations, export, build menus). For RowModel that is
// model.get(i).field; a QStandardItemModel has no row accessor, so the cheapest general script
// form is model.data(model.index(i, 0), role) with the role ids looked up once before the loop.
// Both passes run the same script shape in the same engine, read every field of every row and
// fold the values into one checksum (which must agree, so both really read the same data).
//
// Figures:
//   script reads, warm - the goal figure: rows read again with no change in between, as the
//     bindings and logic of a page do (get() hands back its cached row object);
//   script reads, cold - the first pass after the rows were given (every row object is made);
//     the QStandardItemModel keeps nothing between passes, so its one figure serves both;
//   delegate reads     - a Repeater whose delegates bind every role, the view path; shown for
//     information, there both models are served through data() by role id.
// Each figure is the best of several runs, so a scheduler hiccup does not decide it.
//
// Runs headless (QT_QPA_PLATFORM=offscreen is set when no platform is given).

#include "services/rowmodel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QStandardItemModel>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

constexpr int rowCount = 10000;
constexpr int runs = 7;
constexpr double goalRatio = 3.0;

const char *const document = R"QML(
import QtQuick
import ZMApp

Item {
    id: root
    property var itemModel
    property var roleIds

    // The schema of a cue row: saved fields with their defaults, plus the interface's own.
    RowModel {
        id: cues
        objectName: "layerCues"
        schema: ({ name: "", number: { d: 0 }, duration: { d: 0 }, fadeIn: 0, fadeOut: 0,
                   color: "#000000", notes: "", follow: false, hold: { d: false, falsy: true },
                   layerCount: 0, tcIn: "", enabled: { d: true, strictTrue: true } })
        transientRoles: ({ selected: false, playing: false })
    }
    property alias rowModel: cues

    function readRowModel() {
        const m = cues
        const n = m.count
        let sum = 0
        for (let i = 0; i < n; ++i) {
            const r = m.get(i)
            sum += r.name.length + r.number + r.duration + r.fadeIn + r.fadeOut
                 + r.color.length + r.notes.length + (r.follow ? 1 : 0) + (r.hold ? 1 : 0)
                 + r.layerCount + r.tcIn.length + (r.enabled ? 1 : 0)
                 + (r.selected ? 1 : 0) + (r.playing ? 1 : 0)
        }
        return sum
    }

    function readItemModel() {
        const m = itemModel
        const R = roleIds
        const n = m.rowCount()
        let sum = 0
        for (let i = 0; i < n; ++i) {
            const x = m.index(i, 0)
            sum += m.data(x, R.name).length + m.data(x, R.number) + m.data(x, R.duration)
                 + m.data(x, R.fadeIn) + m.data(x, R.fadeOut) + m.data(x, R.color).length
                 + m.data(x, R.notes).length + (m.data(x, R.follow) ? 1 : 0)
                 + (m.data(x, R.hold) ? 1 : 0) + m.data(x, R.layerCount)
                 + m.data(x, R.tcIn).length + (m.data(x, R.enabled) ? 1 : 0)
                 + (m.data(x, R.selected) ? 1 : 0) + (m.data(x, R.playing) ? 1 : 0)
        }
        return sum
    }

    Component {
        id: viewMaker
        Item {
            property alias repeater: rep
            property real sum: 0
            Repeater {
                id: rep
                delegate: Item {
                    required property string name
                    required property real number
                    required property real duration
                    required property real fadeIn
                    required property real fadeOut
                    required property string color
                    required property string notes
                    required property bool follow
                    required property bool hold
                    required property int layerCount
                    required property string tcIn
                    required property bool enabled
                    required property bool selected
                    required property bool playing
                    Component.onCompleted: parent.sum += name.length + number + duration + fadeIn
                        + fadeOut + color.length + notes.length + (follow ? 1 : 0) + (hold ? 1 : 0)
                        + layerCount + tcIn.length + (enabled ? 1 : 0) + (selected ? 1 : 0)
                        + (playing ? 1 : 0)
                }
            }
        }
    }

    // Makes a view of the model, lets every delegate read its row, and returns the checksum.
    function readThroughDelegates(model) {
        const view = viewMaker.createObject(root)
        view.repeater.model = model
        const sum = view.sum
        view.destroy()
        return sum
    }
}
)QML";

struct Cue {
    QString name;
    double number;
    double duration;
    double fadeIn;
    double fadeOut;
    QString color;
    QString notes;
    bool follow;
    bool hold;
    int layerCount;
    QString tcIn;
    bool enabled;
};

Cue cueAt(int i)
{
    return Cue{QStringLiteral("Cue %1 - scene %2").arg(i + 1).arg(i / 25 + 1),
               i + 1.0,
               5.0 + i % 30,
               0.5 * (i % 4),
               1.0 * (i % 3),
               QStringLiteral("#%1").arg((i * 2654435761u) & 0xffffff, 6, 16, QLatin1Char('0')),
               i % 7 == 0 ? QStringLiteral("check the haze before this one") : QString(),
               i % 5 == 0,
               i % 11 == 0,
               1 + i % 6,
               QStringLiteral("01:%1:%2:00")
                   .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0')),
               i % 13 != 0};
}

QVariantMap cueMap(const Cue &c)
{
    return {{"name", c.name},         {"number", c.number},         {"duration", c.duration},
            {"fadeIn", c.fadeIn},     {"fadeOut", c.fadeOut},       {"color", c.color},
            {"notes", c.notes},       {"follow", c.follow},         {"hold", c.hold},
            {"layerCount", c.layerCount}, {"tcIn", c.tcIn},         {"enabled", c.enabled}};
}

// The same rows in a QStandardItemModel, with the same role names and ids as the RowModel.
std::unique_ptr<QStandardItemModel> itemModelLike(const RowModel &rows)
{
    auto model = std::make_unique<QStandardItemModel>();
    const QHash<int, QByteArray> names = rows.roleNames();
    model->setItemRoleNames(names);
    for (const QVariantMap &row : rows.rows()) {
        auto *item = new QStandardItem; // owned by the model once appended
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            item->setData(row.value(QString::fromUtf8(it.value())), it.key());
        model->appendRow(item);
    }
    return model;
}

template <typename F> double bestMs(int times, F &&run)
{
    double best = 1e300;
    for (int k = 0; k < times; ++k) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

double callNumber(QObject *root, const char *function, const QVariant &arg = QVariant())
{
    QVariant result;
    const bool ok = arg.isValid()
                        ? QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result),
                                                    Q_ARG(QVariant, arg))
                        : QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result));
    if (!ok) {
        std::fprintf(stderr, "cannot call %s\n", function);
        std::exit(2);
    }
    return result.toDouble();
}

void printLine(const char *what, double rowModelMs, double itemModelMs, bool goal)
{
    const double ratio = itemModelMs / rowModelMs;
    std::printf("%-22s RowModel %9.3f ms  QStandardItemModel %9.3f ms  ratio %6.2fx", what,
                rowModelMs, itemModelMs, ratio);
    if (goal)
        std::printf("  (goal >= %.1fx: %s)", goalRatio, ratio >= goalRatio ? "met" : "NOT met");
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(document, QUrl(QStringLiteral("qrc:/bench/RowModelBench.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        for (const QQmlError &e : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 2;
    }
    auto *rows = root->property("rowModel").value<RowModel *>();
    if (!rows) {
        std::fprintf(stderr, "no RowModel in the document\n");
        return 2;
    }

    QVariantList given;
    given.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        given.append(cueMap(cueAt(i)));
    rows->applyRows(given);

    const std::unique_ptr<QStandardItemModel> items = itemModelLike(*rows);
    QVariantMap roleIds;
    const QHash<int, QByteArray> names = rows->roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        roleIds.insert(QString::fromUtf8(it.value()), it.key());
    root->setProperty("itemModel", QVariant::fromValue(static_cast<QObject *>(items.get())));
    root->setProperty("roleIds", roleIds);

    std::printf("%d cue rows of %d roles each, best of %d runs\n", rows->count(),
                int(names.size()), runs);

    // Cold: every RowModel run starts from fresh row objects (a no-op schema write drops them
    // as a real schema change would, without touching the rows).
    const QVariantMap schema = rows->schema();
    double coldSum = 0;
    const double rowCold = bestMs(runs, [&] {
        rows->setSchema(schema);
        coldSum = callNumber(root.get(), "readRowModel");
    });
    double rowSum = 0;
    double itemSum = 0;
    const double rowWarm = bestMs(runs, [&] { rowSum = callNumber(root.get(), "readRowModel"); });
    const double itemReads =
        bestMs(runs, [&] { itemSum = callNumber(root.get(), "readItemModel"); });

    double rowViewSum = 0;
    double itemViewSum = 0;
    const QVariant rowModelArg = QVariant::fromValue(static_cast<QObject *>(rows));
    const QVariant itemModelArg = QVariant::fromValue(static_cast<QObject *>(items.get()));
    const double rowView = bestMs(3, [&] {
        rowViewSum = callNumber(root.get(), "readThroughDelegates", rowModelArg);
    });
    const double itemView = bestMs(3, [&] {
        itemViewSum = callNumber(root.get(), "readThroughDelegates", itemModelArg);
    });

    if (rowSum != itemSum || coldSum != rowSum || rowViewSum != itemViewSum ||
        rowViewSum != rowSum) {
        std::fprintf(stderr, "checksums differ: %.17g %.17g %.17g %.17g %.17g\n", coldSum, rowSum,
                     itemSum, rowViewSum, itemViewSum);
        return 1;
    }

    printLine("script reads, warm:", rowWarm, itemReads, true);
    printLine("script reads, cold:", rowCold, itemReads, false);
    printLine("delegate reads:", rowView, itemView, false);
    return 0;
}
