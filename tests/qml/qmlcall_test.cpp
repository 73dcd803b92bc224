#include "qml/qmlcall.h"
#include "services/rowmodel.h"
#include "tests/qml/editlogicfakes.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace editfakes;

namespace
{

TEST(QmlCall, WritesOnlyMembersThatExist)
{
    FakeNet net;
    EXPECT_TRUE(QmlCall::set(&net, "netRole", 3));
    EXPECT_EQ(net.netRole, 3);
    // A misspelt name must not grow a new member that nobody reads.
    EXPECT_FALSE(QmlCall::set(&net, "netRoel", 2));
    EXPECT_TRUE(net.dynamicPropertyNames().isEmpty());
    EXPECT_FALSE(QmlCall::set(nullptr, "netRole", 1));
    EXPECT_FALSE(QmlCall::get(nullptr, "netRole").isValid());
    EXPECT_EQ(QmlCall::object(&net, "netRole"), nullptr);
}

TEST(QmlCall, CallsConvertArgumentsToTheFunctionsTypes)
{
    FakeCueList cuelist;
    // A number from a script arrives as a double; the function takes an int.
    const auto addr = QmlCall::call(&cuelist, "cueAddr", {4.0});
    ASSERT_TRUE(addr.has_value());
    EXPECT_EQ(addr->toString(), "addr:4");
    EXPECT_FALSE(QmlCall::call(&cuelist, "cueAddr").has_value()); // wrong argument count
    EXPECT_FALSE(QmlCall::call(&cuelist, "noSuchFunction").has_value());
    EXPECT_FALSE(QmlCall::call(nullptr, "cueAddr", {1}).has_value());
    // A function without a result still counts as called.
    EXPECT_TRUE(QmlCall::call(&cuelist, "cueEnsureIds").has_value());
    EXPECT_EQ(cuelist.ensureIds, 1);
}

// A document made in a real engine, as the interface hands its owners over.
class QmlCallDocument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestApp();
        engine = std::make_unique<QQmlEngine>();
    }

    QObject *make(const QByteArray &text)
    {
        QQmlComponent component(engine.get());
        component.setData(text, QUrl());
        std::unique_ptr<QObject> made(component.create());
        EXPECT_TRUE(made) << qPrintable(component.errorString());
        docs.push_back(std::move(made));
        return docs.back().get();
    }

    std::unique_ptr<QQmlEngine> engine;
    std::vector<std::unique_ptr<QObject>> docs;
};

TEST_F(QmlCallDocument, CallsDocumentFunctionsLikeAScript)
{
    QObject *doc = make("import QtQml\n"
                        "QtObject {\n"
                        "  property var seen: []\n"
                        "  signal picked()\n"
                        "  property int pickedCount: 0\n"
                        "  onPicked: pickedCount++\n"
                        "  function put(o, at) { seen = [o, at === undefined ? 'none' : at]; "
                        "return {rows: [o], n: 2} }\n"
                        "  function boom() { throw new Error('no') }\n"
                        "}\n");
    ASSERT_TRUE(doc);

    // All declared arguments: through the meta-object; the script result arrives plain.
    const auto all = QmlCall::call(doc, "put", {QVariantMap{{"k", 1}}, 3});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->typeId(), QMetaType::QVariantMap);
    const QVariantList rows = all->toMap().value("rows").toList();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(rows[0].toMap().value("k").toInt(), 1);

    // Fewer arguments than declared: through the engine, the rest undefined.
    ASSERT_TRUE(QmlCall::call(doc, "put", {QStringLiteral("x")}).has_value());
    EXPECT_EQ(QmlCall::list(QmlCall::get(doc, "seen")), (QVariantList{"x", "none"}));

    // A function that throws ran: called, with nothing to answer (either way it is called).
    for (const QVariantList &args : {QVariantList{}, QVariantList{1}}) {
        const auto thrown = QmlCall::call(doc, "boom", args);
        ASSERT_TRUE(thrown.has_value()) << args.size();
        EXPECT_FALSE(thrown->isValid()) << args.size();
    }

    // A signal is not a function to call.
    EXPECT_FALSE(QmlCall::call(doc, "picked").has_value());
    EXPECT_EQ(QmlCall::get(doc, "pickedCount").toInt(), 0);
    EXPECT_FALSE(QmlCall::call(doc, "noSuchFunction", {1}).has_value());
}

// An engine that tells how many listen to its warnings, so a call is seen to stop listening.
class ListenedEngine : public QQmlEngine
{
public:
    int warningListeners() const { return receivers(SIGNAL(warnings(QList<QQmlError>))); }
};

class Thrower : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void fail() { throw std::runtime_error("fail"); }
};

TEST_F(QmlCallDocument, InvokeTellsWhatTheCallCameTo)
{
    QObject *doc = make("import QtQml\n"
                        "QtObject {\n"
                        "  signal picked()\n"
                        "  function next(n) { return n + 1 }\n"
                        "  function boom() { throw new Error('no') }\n"
                        "}\n");
    ASSERT_TRUE(doc);
    const struct {
        const char *what;
        const char *name;
        QVariantList args;
        bool found;
        QVariant value;
        const char *error;
    } cases[] = {
        {"returns", "next", {1}, true, 2, ""},
        {"script call", "next", {}, true, QVariant(), ""},
        {"throws", "boom", {}, true, QVariant(), "Error: no"},
        {"throws in a script call", "boom", {1}, true, QVariant(), "Error: no"},
        {"signal", "picked", {}, false, QVariant(), ""},
        {"missing", "nothing", {}, false, QVariant(), ""},
    };
    for (const auto &c : cases) {
        const QmlCall::Outcome outcome = QmlCall::invoke(doc, c.name, c.args);
        EXPECT_EQ(outcome.found, c.found) << c.what;
        EXPECT_EQ(outcome.ran, c.found) << c.what;
        EXPECT_EQ(outcome.error, QLatin1String(c.error)) << c.what;
        if (c.value.isValid()) {
            EXPECT_EQ(outcome.value.toInt(), c.value.toInt()) << c.what;
        } else if (!outcome.error.isEmpty() || !outcome.found) {
            EXPECT_FALSE(outcome.value.isValid()) << c.what;
        }
    }
}

// Listening for a throw ends with the call, also when a native function throws past it: a
// listener left behind would write into a call that has returned.
TEST(QmlCall, InvokeStopsListeningForThrows)
{
    ensureTestApp();
    ListenedEngine engine;
    Thrower thrower;
    QJSEngine::setObjectOwnership(&thrower, QJSEngine::CppOwnership);
    engine.newQObject(&thrower);
    ASSERT_EQ(qjsEngine(&thrower), &engine);
    const int before = engine.warningListeners();
    EXPECT_THROW(QmlCall::invoke(&thrower, "fail"), std::runtime_error);
    EXPECT_EQ(engine.warningListeners(), before);
    EXPECT_FALSE(QmlCall::invoke(&thrower, "nothing").found);
    EXPECT_EQ(engine.warningListeners(), before);
}

TEST_F(QmlCallDocument, WritesReportWhetherTheValueWasTaken)
{
    QObject *doc = make("import QtQml\n"
                        "QtObject { readonly property int fixed: 1; property int free: 1 }\n");
    ASSERT_TRUE(doc);
    EXPECT_FALSE(QmlCall::set(doc, "fixed", 2));
    EXPECT_EQ(QmlCall::get(doc, "fixed").toInt(), 1);
    EXPECT_TRUE(QmlCall::set(doc, "free", 2));
    EXPECT_EQ(QmlCall::get(doc, "free").toInt(), 2);
    // A dynamic member takes any value, though QObject answers false for those.
    QObject plain;
    plain.setProperty("dyn", 1);
    EXPECT_TRUE(QmlCall::set(&plain, "dyn", 2));
    EXPECT_EQ(plain.property("dyn").toInt(), 2);
}

TEST_F(QmlCallDocument, ServicesAsTheDocumentsSeeThem)
{
    QObject service;
    engine->rootContext()->setContextProperty(QStringLiteral("TestService"), &service);
    QObject *doc = make("import QtQml\nQtObject {}\n");
    ASSERT_TRUE(doc);
    EXPECT_EQ(QmlCall::service(doc, QStringLiteral("TestService")), &service);
    EXPECT_EQ(QmlCall::service(doc, QStringLiteral("NoSuchService")), nullptr);
    QObject outside;
    EXPECT_EQ(QmlCall::service(&outside, QStringLiteral("TestService")), nullptr);
    EXPECT_EQ(QmlCall::service(nullptr, QStringLiteral("TestService")), nullptr);
}

TEST_F(QmlCallDocument, RowsOfEveryKindOfModel)
{
    QObject *listModel =
        make("import QtQml.Models\n"
             "ListModel { ListElement { n: 'a'; d: 1 } ListElement { n: 'b'; d: 2 } }\n");
    ASSERT_TRUE(listModel);
    QObject *scripted = make("import QtQml\n"
                             "QtObject {\n"
                             "  property var rows: [{n: 'a', d: 1}, {n: 'b', d: 2}]\n"
                             "  property int count: rows.length\n"
                             "  function get(i) { return rows[i] }\n"
                             "}\n");
    ASSERT_TRUE(scripted);
    RowModel rowModel;
    rowModel.setSchema({{"n", ""}, {"d", 0}});
    rowModel.append({{"n", "a"}, {"d", 1}});
    rowModel.append({{"n", "b"}, {"d", 2}});
    QStandardItemModel items;
    items.setItemRoleNames({{Qt::UserRole, "n"}, {Qt::UserRole + 1, "d"}});
    for (const auto &[n, d] : {std::pair{"a", 1}, std::pair{"b", 2}}) {
        auto *item = new QStandardItem;
        item->setData(QString::fromLatin1(n), Qt::UserRole);
        item->setData(d, Qt::UserRole + 1);
        items.appendRow(item);
    }

    const struct {
        const char *kind;
        QObject *model;
    } cases[] = {{"list model", listModel},
                 {"script rows", scripted},
                 {"row model", &rowModel},
                 {"item model", &items}};
    for (const auto &c : cases) {
        EXPECT_EQ(QmlCall::rowCount(c.model), 2) << c.kind;
        const QVariantMap second = QmlCall::row(c.model, 1);
        EXPECT_EQ(second.value("n").toString(), "b") << c.kind;
        EXPECT_EQ(second.value("d").toInt(), 2) << c.kind;
        EXPECT_TRUE(QmlCall::row(c.model, 2).isEmpty()) << c.kind;
        EXPECT_TRUE(QmlCall::row(c.model, -1).isEmpty()) << c.kind;
    }
    EXPECT_EQ(QmlCall::rowCount(nullptr), 0);
    EXPECT_TRUE(QmlCall::row(nullptr, 0).isEmpty());
}

TEST_F(QmlCallDocument, ChangesRowsThroughTheModelsOwnFunctions)
{
    // A list model's insert and remove can only be called by scripts; a row model's natively.
    QObject *listModel = make("import QtQml.Models\nListModel { ListElement { n: 'a' } }\n");
    ASSERT_TRUE(listModel);
    RowModel rowModel;
    rowModel.setSchema({{"n", ""}});
    rowModel.append({{"n", "a"}});

    for (QObject *model : {listModel, static_cast<QObject *>(&rowModel)}) {
        EXPECT_TRUE(QmlCall::insertRow(model, 0, {{"n", "z"}}));
        EXPECT_TRUE(QmlCall::setField(model, 1, "n", "b"));
        ASSERT_EQ(QmlCall::rowCount(model), 2);
        EXPECT_EQ(QmlCall::row(model, 0).value("n").toString(), "z");
        EXPECT_EQ(QmlCall::row(model, 1).value("n").toString(), "b");
        EXPECT_TRUE(QmlCall::removeRow(model, 0));
        ASSERT_EQ(QmlCall::rowCount(model), 1);
        EXPECT_EQ(QmlCall::row(model, 0).value("n").toString(), "b");
    }
    EXPECT_FALSE(QmlCall::insertRow(nullptr, 0, {}));
    EXPECT_FALSE(QmlCall::removeRow(nullptr, 0));
    EXPECT_FALSE(QmlCall::setField(nullptr, 0, "n", 1));
}

TEST(QmlCall, PlainValuesAllTheWayDown)
{
    ensureTestApp();
    QJSEngine engine;
    const QJSValue array = engine.evaluate("[{a: [1, {b: 'c'}]}]");
    const QVariant nested = QVariantMap{{"in", QVariantList{QVariant::fromValue(array)}}};
    const QVariant plain = QmlCall::plain(nested);
    const QVariant inner = plain.toMap().value("in").toList().value(0);
    ASSERT_EQ(inner.typeId(), QMetaType::QVariantList);
    const QVariantMap first = inner.toList().value(0).toMap();
    const QVariantList a = first.value("a").toList();
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[1].typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(a[1].toMap().value("b").toString(), "c");
}

TEST(QmlCall, JsonOfAnyValue)
{
    const struct {
        const char *text;
        bool parses;
    } cases[] = {
        {"1", true}, {"\"x\"", true}, {"null", true}, {"[1,2]", true},  {"{\"k\":\"C\"}", true},
        {"", false}, {"1,2", false},  {"[1", false},  {"1],[2", false}, {"{not json", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QmlCall::parseJson(QString::fromLatin1(c.text)).has_value(), c.parses) << c.text;
    EXPECT_EQ(QmlCall::json(QVariant(QStringLiteral("a\"b"))), "\"a\\\"b\"");
    EXPECT_EQ(QmlCall::json(QVariant(QVariantList{1, "x"})), "[1,\"x\"]");
}

TEST(QmlCall, TruthLikeAScript)
{
    EXPECT_FALSE(QmlCall::truthy(QVariant()));
    EXPECT_FALSE(QmlCall::truthy(0));
    EXPECT_FALSE(QmlCall::truthy(NAN));
    EXPECT_FALSE(QmlCall::truthy(QString()));
    EXPECT_FALSE(QmlCall::truthy(QVariant::fromValue(nullptr)));
    EXPECT_TRUE(QmlCall::truthy(2));
    EXPECT_TRUE(QmlCall::truthy(QStringLiteral("0")));
    EXPECT_TRUE(QmlCall::truthy(QVariantList()));
}

} // namespace

#include "qmlcall_test.moc"
