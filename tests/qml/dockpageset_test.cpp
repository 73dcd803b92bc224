#include "qml/dockpageset.h"

#include <QQuickItem>

#include <cctype>

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct OrderCase {
    const char *name;
    QList<int> orders;
    QList<int> expected;
};

class DockTabOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(DockTabOrder, SortsByOrderKeepingArrival)
{
    EXPECT_EQ(DockPageSet::tabOrder(GetParam().orders), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DockTabOrder,
    ::testing::Values(OrderCase{"empty", {}, {}}, OrderCase{"one", {5}, {0}},
                      OrderCase{"declared backwards", {2, 0, 1}, {1, 2, 0}},
                      // A page of order 0 moved in stands after the first order-0 page.
                      OrderCase{"late arrival among equals", {0, 1, 2, 0}, {0, 3, 1, 2}},
                      OrderCase{"all equal keep arrival", {0, 0, 0}, {0, 1, 2}},
                      OrderCase{"negative first", {0, -1, 3, -1}, {1, 3, 0, 2}}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &c : n)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

TEST(DockPageSet, CurrentIndexIsClampedToThePages)
{
    struct Case {
        int cur, count, expected;
    };
    const Case cases[] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {2, 3, 2}, {3, 3, 2}, {9, 3, 2}, {-1, 3, 0}, {1, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(DockPageSet::clampedCur(c.cur, c.count), c.expected) << c.cur << " of " << c.count;
}

// Plain items stand in for the documents: a page is any item with `pageId` and `title`.
std::unique_ptr<QQuickItem> page(const char *id, int order, QQuickItem *parent)
{
    auto p = std::make_unique<QQuickItem>();
    p->setProperty("pageId", QString::fromLatin1(id));
    p->setProperty("title", QString::fromLatin1(id).toUpper());
    p->setProperty("order", order);
    p->setParentItem(parent);
    return p;
}

QStringList ids(const DockPageSet &set)
{
    QStringList out;
    for (const QVariant &v : set.pageRefs())
        out.append(v.value<QObject *>()->property("pageId").toString());
    return out;
}

TEST(DockPageSet, ScanMovesDeclaredPagesIntoTheBodyAndShowsTheCurrentOne)
{
    QQuickItem host;
    QQuickItem body;
    body.setParentItem(&host);
    QQuickItem notAPage;
    notAPage.setParentItem(&host);
    notAPage.setProperty("title", QStringLiteral("no id"));
    auto c = page("c", 2, &host);
    auto a = page("a", 0, &host);
    auto b = page("b", 1, &host);

    DockPageSet set;
    set.setHost(&host);
    set.setBody(&body);
    set.setCur(5);
    set.scan();

    EXPECT_EQ(ids(set), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(set.cur(), 2);
    EXPECT_EQ(a->parentItem(), &body);
    EXPECT_EQ(notAPage.parentItem(), &host);
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(c->isVisible());

    // The index stays, not the page: when a page before the current one leaves, the next one
    // becomes current.
    set.setCur(1);
    a->setParentItem(nullptr);
    set.scan();
    EXPECT_EQ(ids(set), (QStringList{"b", "c"}));
    EXPECT_EQ(set.cur(), 1);
    EXPECT_TRUE(c->isVisible());
    EXPECT_FALSE(b->isVisible());

    // receiveNow appends to the body without a scan.
    set.receiveNow(a.get());
    EXPECT_EQ(body.childItems().last(), a.get());
    EXPECT_EQ(ids(set), (QStringList{"b", "c"}));
    set.scan();
    EXPECT_EQ(ids(set), (QStringList{"a", "b", "c"}));

    b->setParentItem(nullptr);
    a->setParentItem(nullptr);
    c->setParentItem(nullptr);
    set.scan();
    EXPECT_TRUE(set.pageRefs().isEmpty());
    EXPECT_EQ(set.cur(), 0);
}
} // namespace
