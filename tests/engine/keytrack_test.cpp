#include "engine/effectentry.h"
#include "engine/keytrack.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

KeyTrack track(const char *json)
{
    return parseKeyTrack(QJsonDocument::fromJson(json).object());
}

TEST(KeyTrack, ParsesLeniently)
{
    const KeyTrack t = track(R"({"on": true, "k": [{"t": 2, "x": 1, "y": "7", "v": 3, "ip": 2,
        "eo": true, "ei": 1}, 5, {"t": 1}]})");
    EXPECT_TRUE(t.on);
    ASSERT_EQ(t.keys.size(), 3);
    EXPECT_DOUBLE_EQ(t.keys[0].t, 2);
    EXPECT_DOUBLE_EQ(t.keys[0].x, 1);
    EXPECT_DOUBLE_EQ(t.keys[0].y, 0); // a string is not a number
    EXPECT_DOUBLE_EQ(t.keys[0].v, 3);
    EXPECT_EQ(t.keys[0].ip, 2);
    EXPECT_TRUE(t.keys[0].eo);
    EXPECT_FALSE(t.keys[0].ei);       // only a JSON boolean
    EXPECT_DOUBLE_EQ(t.keys[1].t, 0); // not an object: an empty key
    EXPECT_DOUBLE_EQ(t.keys[2].t, 1); // out of order stays as given

    EXPECT_FALSE(track(R"({"on": 1, "k": {}})").on);
    const KeyTrack empty = track(R"({"on": true, "k": []})");
    EXPECT_TRUE(empty.on);
    EXPECT_FALSE(empty.active()); // the static value applies
}

TEST(KeyTrack, Evaluation)
{
    auto keys = [](std::initializer_list<KeyFrame> list) { return QList<KeyFrame>(list); };
    const QList<KeyFrame> linear =
        keys({{0, 0, 0, 10, 0, false, false}, {2, 0, 0, 20, 0, false, false}});
    const QList<KeyFrame> hold =
        keys({{0, 0, 0, 10, 2, false, false}, {2, 0, 0, 20, 0, false, false}});
    const QList<KeyFrame> both =
        keys({{0, 0, 0, 10, 0, true, false}, {2, 0, 0, 20, 0, false, true}});
    const QList<KeyFrame> in =
        keys({{0, 0, 0, 10, 0, false, false}, {2, 0, 0, 20, 0, false, true}});
    const QList<KeyFrame> out =
        keys({{0, 0, 0, 10, 0, true, false}, {2, 0, 0, 20, 0, false, false}});
    const QList<KeyFrame> same = keys({{1, 0, 0, 10, 0, false, false},
                                       {1 + 1e-7, 0, 0, 20, 0, false, false},
                                       {3, 0, 0, 30, 0, false, false}});
    const QList<KeyFrame> xy =
        keys({{0, 100, 200, 0, 0, false, false}, {1, 300, 400, 0, 0, false, false}});
    struct Case {
        const char *name;
        QList<KeyFrame> keys;
        KeyTrack::Component component;
        double t, expected;
    };
    const Case cases[] = {
        {"no keys", {}, KeyTrack::V, 1, 0},
        {"before the first key", linear, KeyTrack::V, -1, 10},
        {"after the last key", linear, KeyTrack::V, 5, 20},
        {"linear", linear, KeyTrack::V, 0.5, 12.5},
        {"hold keeps the earlier value", hold, KeyTrack::V, 1.999, 10},
        {"hold reaches the later key at its time", hold, KeyTrack::V, 2, 20},
        {"ease out and in", both, KeyTrack::V, 0.5, 10 + 10 * 0.15625},
        {"ease in only", in, KeyTrack::V, 0.5, 10 + 10 * 0.4375},
        {"ease out only", out, KeyTrack::V, 0.5, 10 + 10 * 0.0625},
        {"keys closer than 1e-6 take the later", same, KeyTrack::V, 1 + 5e-8, 20},
        {"x component", xy, KeyTrack::X, 0.25, 150},
        {"y component", xy, KeyTrack::Y, 0.25, 250},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(evalKeyTrack(c.keys, c.component, c.t), c.expected, 1e-9) << c.name;
}

TEST(EffectEntries, OnParamsAndAutomation)
{
    const QList<EffectEntry> list = parseEffectEntries(QStringLiteral(R"([
        {"type": "blur", "on": 0, "params": {"amount": {"v": 4, "ab": 2, "aa": 0.5},
                                             "flag": {"v": true}, "label": {"v": "hi"},
                                             "none": {}, "keyed": {"v": 1, "a": {"on": true, "k": [{"t": 0, "v": 9}]}}}},
        {"type": "glow", "on": "false"},
        {"type": "tint", "on": false},
        {"on": true},
        {"type": "x"}
    ])"));
    ASSERT_EQ(list.size(), 5);
    const bool on[] = {true, true, false, true, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list[i].on, on[i]) << i;
    EXPECT_TRUE(list[3].type.isEmpty());

    const EffectEntry &blur = list[0];
    ASSERT_NE(blur.param("amount"), nullptr);
    EXPECT_DOUBLE_EQ(blur.param("amount")->value, 4);
    EXPECT_EQ(blur.param("amount")->audioBand, 2);
    EXPECT_DOUBLE_EQ(blur.param("amount")->audioAmount, 0.5);
    EXPECT_DOUBLE_EQ(blur.param("flag")->value, 1);
    EXPECT_TRUE(blur.param("label")->isText);
    EXPECT_EQ(blur.param("label")->text, QStringLiteral("hi"));
    EXPECT_DOUBLE_EQ(blur.param("label")->value, 0);
    EXPECT_DOUBLE_EQ(blur.param("none")->value, 0);
    EXPECT_FALSE(blur.param("none")->automation.on);
    EXPECT_TRUE(blur.param("keyed")->automation.active());
    EXPECT_EQ(blur.param("missing"), nullptr);
}

TEST(EffectEntries, NonArraysGiveAnEmptyChain)
{
    for (const char *text : {"", "[]", "{}", "not json", "3"})
        EXPECT_TRUE(parseEffectEntries(QString::fromUtf8(text)).isEmpty()) << text;
}

TEST(EffectEntries, CopiesShareParametersUntilOneWrites)
{
    const QList<EffectEntry> list =
        parseEffectEntries(QStringLiteral(R"([{"type": "blur", "params": {"a": {"v": 1}}}])"));
    EffectEntry copy = list[0];
    EXPECT_EQ(&copy.param("a")->value, &list[0].param("a")->value);
    copy.params()["a"].value = 5;
    EXPECT_DOUBLE_EQ(list[0].param("a")->value, 1);
    EXPECT_DOUBLE_EQ(copy.param("a")->value, 5);
}

} // namespace
