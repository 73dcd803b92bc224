#include "services/rowmodel.h"

#include "engine/decklayerlists.h"
#include "engine/rowsource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaMethod>

#include <climits>
#include <functional>
#include <memory>

namespace
{

// Collects the warnings written while it lives.
class WarningLog
{
public:
    WarningLog() : m_previous(qInstallMessageHandler(&WarningLog::handle)) { s_lines.clear(); }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg)
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Counts the model's signals in the order they come.
struct SignalLog {
    explicit SignalLog(RowModel &model)
    {
        auto note = [this](const char *name) { return [this, name] { events.append(name); }; };
        QObject::connect(&model, &RowModel::schemaChanged, &model, note("schema"));
        QObject::connect(&model, &RowModel::countChanged, &model, note("count"));
        QObject::connect(&model, &RowModel::persistChanged, &model, note("persist"));
        QObject::connect(&model, &RowModel::modelReset, &model, note("reset"));
        QObject::connect(&model, &RowModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) {
                             events.append(QStringLiteral("inserted %1-%2").arg(first).arg(last));
                         });
        QObject::connect(&model, &RowModel::rowsRemoved, &model,
                         [this](const QModelIndex &, int first, int last) {
                             events.append(QStringLiteral("removed %1-%2").arg(first).arg(last));
                         });
        QObject::connect(
            &model, &RowModel::rowsMoved, &model,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int destination) {
                events.append(
                    QStringLiteral("moved %1-%2 to %3").arg(first).arg(last).arg(destination));
            });
        QObject::connect(
            &model, &RowModel::dataChanged, &model,
            [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                QStringList ids;
                for (int role : roles)
                    ids.append(QString::number(role));
                events.append(QStringLiteral("data %1-%2 [%3]")
                                  .arg(tl.row())
                                  .arg(br.row())
                                  .arg(ids.join(',')));
            });
    }
    QStringList events;
};

// A script engine needs an application object. Other tests of this binary may keep one of
// their own; only when none exists is one made, and only for the test that asks.
class ScopedApp
{
public:
    ScopedApp()
    {
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }

private:
    int m_argc = 1;
    char m_name[16] = "test_services";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

QVariantMap row(std::initializer_list<std::pair<QString, QVariant>> fields)
{
    QVariantMap map;
    for (const auto &field : fields)
        map.insert(field.first, field.second);
    return map;
}

// The schema of the documents' examples: a = 257, b = 258 (saved), c = 259 (interface only).
void useExampleSchema(RowModel &model)
{
    model.setObjectName(QStringLiteral("layers"));
    model.setSchema(row({{"a", row({{"d", 1}, {"falsy", true}})}, {"b", 5}}));
    model.setTransientRoles(row({{"c", false}}));
}

QStringList letters(const RowModel &model)
{
    QStringList out;
    for (const QVariantMap &r : model.rows())
        out.append(r.value("a").toString());
    return out;
}

RowModel &withLetters(RowModel &model, const QStringList &names)
{
    useExampleSchema(model);
    for (const QString &name : names)
        model.append(row({{"a", name}}));
    return model;
}

TEST(RowModelTest, RolesAreNumberedFromSchemaKeysThenTransientOnes)
{
    RowModel model;
    model.setSchema(row({{"b", 1}, {"a", 2}, {"Z", 3}, {QStringLiteral("größe"), 4}}));
    model.setTransientRoles(row({{"a", 0}, {"0x", 0}, {"sel", false}}));

    const QHash<int, QByteArray> expected{{257, "Z"},  {258, "a"},
                                          {259, "b"},  {260, QStringLiteral("größe").toUtf8()},
                                          {261, "0x"}, {262, "sel"}};
    EXPECT_EQ(model.roleNames(), expected);
    // Handed out shared, not rebuilt per call.
    EXPECT_TRUE(model.roleNames().isSharedWith(model.roleNames()));
}

TEST(RowModelTest, AppendNormalisesToExactlyTheKnownRolesAndWarnsOncePerUnknownName)
{
    WarningLog warnings;
    RowModel model;
    useExampleSchema(model);

    model.append(row({{"a", 2}, {"z", 9}}));
    model.append(row({{"z", 1}}));

    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(model.rows().at(0), row({{"a", 2}, {"b", 5}, {"c", false}}));
    EXPECT_EQ(model.rows().at(1), row({{"a", 1}, {"b", 5}, {"c", false}}));
    EXPECT_EQ(warnings.lines(), QStringList{"[RowModel] \"layers\" unknown role ignored: \"z\""});
}

TEST(RowModelTest, EntryMapWithoutDefaultGivesAnInvalidDefault)
{
    RowModel model;
    model.setSchema(row({{"flag", row({{"falsy", true}})}, {"list", QVariantList{1, 2}}}));
    model.append({});

    const QModelIndex at = model.index(0, 0);
    EXPECT_FALSE(model.data(at, 257).isValid());
    EXPECT_TRUE(model.rows().at(0).contains("flag"));
    EXPECT_EQ(model.data(at, 258), QVariant(QVariantList{1, 2}));
}

TEST(RowModelTest, DataAnswersOnlyForKnownRolesOfExistingRows)
{
    RowModel model;
    withLetters(model, {"A", "B"});

    EXPECT_EQ(model.data(model.index(1, 0), 257), QVariant("B"));
    EXPECT_EQ(model.data(model.index(1, 0), 258), QVariant(5));
    const struct {
        QModelIndex index;
        int role;
    } misses[] = {
        {model.index(1, 0), 256}, {model.index(1, 0), 260}, {model.index(1, 0), Qt::DisplayRole},
        {model.index(2, 0), 257}, {QModelIndex(), 257},     {model.index(-1, 0), 257}};
    for (const auto &miss : misses)
        EXPECT_FALSE(model.data(miss.index, miss.role).isValid())
            << miss.index.row() << " " << miss.role;

    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

TEST(RowModelTest, SetMergesAndReportsChangedRolesInKeyOrder)
{
    RowModel model;
    withLetters(model, {"A"});
    SignalLog log(model);

    model.set(0, row({{"b", 5}}));
    EXPECT_TRUE(log.events.isEmpty());

    model.set(0, row({{"c", true}}));
    EXPECT_EQ(log.events, QStringList{"data 0-0 [259]"});

    log.events.clear();
    model.set(0, row({{"c", false}, {"b", 6}, {"a", "A"}}));
    EXPECT_EQ(log.events, (QStringList{"data 0-0 [258,259]", "persist"}));
    EXPECT_EQ(model.rows().at(0), row({{"a", "A"}, {"b", 6}, {"c", false}}));
}

TEST(RowModelTest, SetDataStoresByRoleIdAndRefusesUnknownRolesSilently)
{
    WarningLog warnings;
    RowModel model;
    withLetters(model, {"A", "B"});
    SignalLog log(model);

    EXPECT_TRUE(model.setData(model.index(1, 0), "Q", 257));
    EXPECT_TRUE(model.setData(model.index(1, 0), "Q", 257)); // equal: accepted, nothing emitted
    EXPECT_TRUE(model.setData(model.index(0, 0), true, 259));
    EXPECT_FALSE(model.setData(model.index(0, 0), 1, 300));
    EXPECT_FALSE(model.setData(model.index(0, 0), 1, Qt::EditRole));
    EXPECT_FALSE(model.setData(model.index(2, 0), 1, 257));
    EXPECT_FALSE(model.setData(QModelIndex(), 1, 257));

    EXPECT_EQ(log.events, (QStringList{"data 1-1 [257]", "persist", "data 0-0 [259]"}));
    EXPECT_EQ(letters(model), (QStringList{"A", "Q"}));
    EXPECT_TRUE(warnings.lines().isEmpty());
}

TEST(RowModelTest, InvalidCallsWarnAndChangeNothing)
{
    struct Case {
        const char *name;
        std::function<void(RowModel &)> call;
        QString warning;
    };
    const Case cases[] = {
        {"insert below", [](RowModel &m) { m.insert(-1, {}); }, "insert: index out of range -1"},
        {"insert beyond", [](RowModel &m) { m.insert(5, {}); }, "insert: index out of range 5"},
        {"set beyond", [](RowModel &m) { m.set(5, {}); }, "set: index out of range 5"},
        {"set lowest", [](RowModel &m) { m.set(INT_MIN, {}); },
         "set: index out of range -2147483648"},
        {"setProperty at count", [](RowModel &m) { m.setProperty(4, "a", 1); },
         "setProperty: index out of range 4 property \"a\" rows 4"},
        {"setProperty unknown", [](RowModel &m) { m.setProperty(0, "nope", 1); },
         "unknown role ignored: \"nope\""},
        {"remove none", [](RowModel &m) { m.remove(2, 0); }, "remove: bad range 2 0"},
        {"remove past end", [](RowModel &m) { m.remove(3, 2); }, "remove: bad range 3 2"},
        {"remove negative", [](RowModel &m) { m.remove(-1); }, "remove: bad range -1 1"},
        {"remove overflowing", [](RowModel &m) { m.remove(INT_MAX, INT_MAX); },
         "remove: bad range 2147483647 2147483647"},
        {"move past end", [](RowModel &m) { m.move(2, 3, 2); }, "move: bad range 2 3 2"},
        {"move none", [](RowModel &m) { m.move(0, 1, 0); }, "move: bad range 0 1 0"},
        {"move negative", [](RowModel &m) { m.move(0, -1); }, "move: bad range 0 -1 1"},
        {"move overflowing", [](RowModel &m) { m.move(INT_MAX, 0, INT_MAX); },
         "move: bad range 2147483647 0 2147483647"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowModel model;
        withLetters(model, {"A", "B", "C", "D"});
        SignalLog log(model);
        WarningLog warnings;

        c.call(model);

        EXPECT_EQ(warnings.lines(), QStringList{"[RowModel] \"layers\" " + c.warning});
        EXPECT_TRUE(log.events.isEmpty()) << log.events.join(' ').toStdString();
        EXPECT_EQ(letters(model), (QStringList{"A", "B", "C", "D"}));
    }
}

TEST(RowModelTest, MovesPlaceTheFirstMovedRowAtTheTarget)
{
    struct Case {
        int from, to, n;
        QStringList after;
        QString moved;
    };
    const Case cases[] = {
        {0, 2, 1, {"B", "C", "A", "D"}, "moved 0-0 to 3"},
        {3, 0, 1, {"D", "A", "B", "C"}, "moved 3-3 to 0"},
        {0, 2, 2, {"C", "D", "A", "B"}, "moved 0-1 to 4"},
        {2, 1, 2, {"A", "C", "D", "B"}, "moved 2-3 to 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.from).arg(c.to).arg(c.n).toStdString());
        RowModel model;
        withLetters(model, {"A", "B", "C", "D"});
        SignalLog log(model);

        model.move(c.from, c.to, c.n);

        EXPECT_EQ(letters(model), c.after);
        EXPECT_EQ(log.events, (QStringList{c.moved, "persist"}));
    }

    RowModel model;
    withLetters(model, {"A", "B"});
    SignalLog log(model);
    model.move(1, 1);
    EXPECT_TRUE(log.events.isEmpty());
}

TEST(RowModelTest, StructuralChangesSignalInOrder)
{
    RowModel model;
    withLetters(model, {"A", "B", "C"});
    SignalLog log(model);

    model.insert(1, row({{"a", "X"}}));
    model.set(4, row({{"a", "E"}}));
    model.remove(0, 2);
    model.clear();
    model.clear();

    EXPECT_EQ(log.events,
              (QStringList{"inserted 1-1", "count", "persist", "inserted 4-4", "count", "persist",
                           "removed 0-1", "count", "persist", "removed 0-2", "count", "persist"}));
}

TEST(RowModelTest, ApplyRowsUpdatesInPlaceAndChangesOnlyTheLengthDifference)
{
    RowModel model;
    withLetters(model, {"A", "B", "C"});
    SignalLog log(model);
    const QVariantList same{row({{"a", "A"}}), row({{"a", "B"}}), row({{"a", "C"}})};

    model.applyRows(same);
    EXPECT_TRUE(log.events.isEmpty());

    model.applyRows({row({{"a", "A"}}), row({{"a", "B"}, {"c", true}})});
    EXPECT_EQ(log.events, (QStringList{"data 1-1 [259]", "removed 2-2", "count", "persist"}));

    log.events.clear();
    model.applyRows({row({{"a", "A"}}), row({{"a", "B"}}), row({{"a", "N"}, {"b", 1}})});
    EXPECT_EQ(log.events, (QStringList{"inserted 2-2", "count", "persist"}));
    EXPECT_EQ(model.rows().at(2), row({{"a", "N"}, {"b", 1}, {"c", false}}));
    EXPECT_EQ(model.rows().at(1).value("c"), QVariant(true)); // a merge keeps fields not given

    log.events.clear();
    model.applyRows({});
    EXPECT_EQ(log.events, (QStringList{"removed 0-2", "count", "persist"}));
}

TEST(RowModelTest, SchemaWithSameKeysKeepsRowsWhileNewKeysRenormaliseThem)
{
    RowModel model;
    withLetters(model, {"A"});
    SignalLog log(model);

    model.setSchema(row({{"a", row({{"d", "default"}})}, {"b", 50}}));
    EXPECT_EQ(log.events, QStringList{"schema"});
    EXPECT_EQ(model.rows().at(0), row({{"a", "A"}, {"b", 5}, {"c", false}}));
    model.append({});
    EXPECT_EQ(model.rows().at(1), row({{"a", "default"}, {"b", 50}, {"c", false}}));

    // Rewriting an equal map keeps everything, views included.
    log.events.clear();
    model.setSchema(model.schema());
    EXPECT_TRUE(log.events.isEmpty());

    WarningLog warnings;
    model.setSchema(row({{"a", 0}, {"d", 7}}));
    EXPECT_EQ(log.events, (QStringList{"reset", "schema"}));
    EXPECT_EQ(model.rows().at(0), row({{"a", "A"}, {"c", false}, {"d", 7}}));
    EXPECT_EQ(model.roleNames().value(258), "d");
    EXPECT_EQ(warnings.lines(), QStringList{"[RowModel] \"layers\" unknown role ignored: \"b\""});

    // A rebuild that changes the roles forgets which names were reported.
    model.setTransientRoles({});
    model.append(row({{"b", 1}}));
    EXPECT_EQ(warnings.lines().count("[RowModel] \"layers\" unknown role ignored: \"b\""), 2);
}

TEST(RowModelTest, TransientRoleChangesNeverMarkTheShowDirty)
{
    RowModel model;
    model.setSchema(row({{"name", ""}, {"sel", false}}));
    model.setTransientRoles(row({{"sel", true}, {"hover", false}}));
    model.append({});
    SignalLog log(model);

    EXPECT_EQ(model.rows().at(0).value("sel"), QVariant(false)); // the saved default wins
    model.setProperty(0, "hover", true);
    model.setProperty(0, "sel", true);
    EXPECT_EQ(log.events, (QStringList{"data 0-0 [259]", "data 0-0 [258]", "persist"}));
}

TEST(RowModelTest, RowsGivenBeforeAnySchemaAreEmpty)
{
    WarningLog warnings;
    RowModel model;
    model.append(row({{"a", 1}}));
    ASSERT_EQ(model.count(), 1);
    EXPECT_TRUE(model.rows().at(0).isEmpty());
    EXPECT_EQ(warnings.lines(), QStringList{"[RowModel] \"\" unknown role ignored: \"a\""});
}

TEST(RowModelTest, GetWithoutScriptEngineIsUndefined)
{
    RowModel model;
    withLetters(model, {"A"});
    EXPECT_TRUE(model.get(0).isUndefined());
    EXPECT_TRUE(model.get(-1).isUndefined());
    EXPECT_TRUE(model.get(1).isUndefined());
}

TEST(RowModelTest, ScriptCallsStorePlainValuesAndShareFrozenRowObjects)
{
    ScopedApp app;
    QJSEngine engine;
    RowModel model;
    withLetters(model, {"A", "B"});
    QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
    engine.globalObject().setProperty("m", engine.newQObject(&model));

    const QJSValue result = engine.evaluate(R"(
        "use strict";
        const first = m.get(0);
        let threw = false;
        try { first.a = "changed"; } catch (e) { threw = true; }
        const same = m.get(0) === first;
        m.setProperty(1, "a", { x: 1, list: [1, 2] });
        m.remove(0);
        m.move(0, 0);
        ({ same: same, threw: threw, kept: first.a, renewed: m.get(0) !== first,
           x: m.get(0).a.x, count: m.count })
    )");
    ASSERT_FALSE(result.isError()) << result.toString().toStdString();
    EXPECT_TRUE(result.property("same").toBool());
    EXPECT_TRUE(result.property("threw").toBool());
    EXPECT_EQ(result.property("kept").toString(), "A");
    EXPECT_TRUE(result.property("renewed").toBool());
    EXPECT_EQ(result.property("x").toInt(), 1);
    EXPECT_EQ(result.property("count").toInt(), 1);

    // Native readers see maps and lists, not script wrappers.
    const QVariant stored = model.rows().at(0).value("a");
    EXPECT_EQ(stored.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(stored.toMap().value("list").typeId(), QMetaType::QVariantList);
}

TEST(RowModelTest, ShorterFormsFollowTheFullFormInTheMetaObject)
{
    const QMetaObject &mo = RowModel::staticMetaObject;
    for (const auto &[full, shorter] : {std::pair{"remove(int,int)", "remove(int)"},
                                        std::pair{"move(int,int,int)", "move(int,int)"}}) {
        const int fullIndex = mo.indexOfMethod(full);
        ASSERT_GE(fullIndex, 0) << full;
        EXPECT_EQ(mo.indexOfMethod(shorter), fullIndex + 1) << shorter;
        EXPECT_EQ(mo.method(fullIndex).methodType(), QMetaMethod::Method);
    }
    EXPECT_GE(mo.indexOfClassInfo("QML.Element"), 0);
    EXPECT_LT(mo.indexOfClassInfo("QML.Singleton"), 0);
}

TEST(RowModelTest, TheEngineReadsTheEditorLayersThroughItsRows)
{
    RowModel model;
    model.setSchema(row({{"lid", QString()}, {"src", QString()}}));
    model.append(row({{"lid", "x"}, {"src", "x.mov"}}));
    QObject *asObject = &model;
    const RowSource *source = qobject_cast<RowSource *>(asObject);
    ASSERT_EQ(source, static_cast<const RowSource *>(&model));
    EXPECT_EQ(&source->rows(), &model.rows());

    DeckLayerLists lists;
    lists.setEditorModel(&model);
    ASSERT_EQ(lists.layerListFor(2).size(), 1);
    EXPECT_EQ(lists.layerListFor(2)[0].lid, QStringLiteral("x"));
    EXPECT_EQ(lists.layerListFor(2)[0].src, QStringLiteral("x.mov"));
}

} // namespace
