#include "ai/attachmentblocks.h"
#include "ai/historytrim.h"
#include "tests/ai/aitestsupport.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
QJsonObject user(const QString &text)
{
    return QJsonObject{{"role", "user"}, {"content", text}};
}
QJsonObject assistant()
{
    return QJsonObject{{"role", "assistant"}, {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "ok"}}}}};
}
QJsonObject toolResults()
{
    return QJsonObject{{"role", "user"},
                       {"content", QJsonArray{QJsonObject{{"type", "tool_result"}, {"tool_use_id", "t"}, {"content", "{}"}}}}};
}
QJsonObject withFile(const QString &type, const QString &title)
{
    QJsonObject block{{"type", type}, {"source", QJsonObject{{"data", "AAAA"}}}};
    if (!title.isEmpty())
        block.insert("title", title);
    return QJsonObject{{"role", "user"}, {"content", QJsonArray{block, QJsonObject{{"type", "text"}, {"text", "look"}}}}};
}
QString firstBlockType(const QJsonArray &m, int i)
{
    return m.at(i).toObject().value("content").toArray().at(0).toObject().value("type").toString();
}
QString firstBlockText(const QJsonArray &m, int i)
{
    return m.at(i).toObject().value("content").toArray().at(0).toObject().value("text").toString();
}
} // namespace

TEST(HistoryTrim, CutsBeforeAnOperatorRequestOnly)
{
    QJsonArray onlyFirst{user("start")};
    for (int i = 0; i < 20; ++i) {
        onlyFirst.append(assistant());
        onlyFirst.append(toolResults());
    }
    ASSERT_EQ(onlyFirst.size(), 41);
    bool cut = true;
    EXPECT_EQ(trimHistory(onlyFirst, &cut).size(), 41);
    EXPECT_FALSE(cut);

    QJsonArray long_;
    for (int i = 0; i < 30; ++i) {
        long_.append(user(QString::number(i)));
        long_.append(assistant());
    }
    const QJsonArray trimmed = trimHistory(long_, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(trimmed.size(), 40);
    EXPECT_EQ(trimmed.at(0).toObject().value("content").toString(), "10");
    EXPECT_TRUE(trimHistory(QJsonArray()).isEmpty());
}

TEST(HistoryTrim, KeepsOnlyTheNewestFilesAndTheFourNewestMessages)
{
    QJsonArray m{withFile("image", ""), assistant(), withFile("document", "plan.pdf"), assistant(),
                 user("a"), assistant(), user("b"), assistant()};
    QJsonArray t = trimHistory(m);
    EXPECT_EQ(firstBlockType(t, 0), "text");
    EXPECT_TRUE(firstBlockText(t, 0).startsWith("(an attachment shown earlier"));
    EXPECT_EQ(t.at(0).toObject().value("content").toArray().at(1).toObject().value("text").toString(), "look");
    EXPECT_EQ(firstBlockType(t, 2), "document");

    t.append(withFile("image", ""));
    t = trimHistory(t);
    EXPECT_EQ(firstBlockText(t, 2), "(attachment 'plan.pdf' shown earlier is no longer in the history - if you need "
                                    "it, ask the operator to attach it again)");
    EXPECT_EQ(firstBlockType(t, 8), "image");
}

TEST(AttachmentBlocks, LimitsKindsAndNotes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto make = [&](const QString &name, qint64 size, char fill = 'a') {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Sparse where large: the size is what the limits read, the disk stays free.
        if (size > 1000000)
            f.resize(size);
        else
            f.write(QByteArray(size, fill));
        return f.fileName();
    };
    auto texts = [](const QJsonArray &blocks) {
        QStringList out;
        for (const QJsonValue &b : blocks)
            out.append(b.toObject().value("type").toString() + ':' +
                       b.toObject().value("text").toString());
        return out;
    };

    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(make(QStringLiteral("n%1.txt").arg(i), 3));
    QJsonArray b = attachmentBlocks("do it", eleven);
    ASSERT_EQ(b.size(), 12);
    EXPECT_EQ(b.at(10).toObject().value("text").toString(),
              "(attachment 'n10.txt' skipped: more than 10 files or 60 MB in one message)");
    EXPECT_EQ(b.at(11).toObject().value("text").toString(), "do it");

    const QString big25a = make("a.bin", 25 * 1024 * 1024), big25b = make("b.bin", 25 * 1024 * 1024),
                  big25c = make("c.bin", 25 * 1024 * 1024);
    EXPECT_EQ(texts(attachmentBlocks("", {big25a, big25b, big25c})).at(2),
              "text:(attachment 'c.bin' skipped: more than 10 files or 60 MB in one message)");

    const QString big35 = make("x.bin", 35 * 1024 * 1024), big26 = make("y.bin", 26 * 1024 * 1024);
    const QStringList t35 = texts(attachmentBlocks("", {big35, big26}));
    EXPECT_EQ(t35.at(0), "text:(attachment 'x.bin' skipped: larger than 30 MB)");
    EXPECT_EQ(t35.at(1), "text:(attachment 'y.bin' skipped: more than 10 files or 60 MB in one message)");
    EXPECT_EQ(t35.at(2), "text:(files attached above)");

    const QString exact = make("exact.bin", attachMaxFile), over = make("over.bin", attachMaxFile + 1);
    EXPECT_TRUE(attachmentBlocks("", {exact}).at(0).toObject().value("text").toString().startsWith("── FILE: exact.bin ──\n"));
    EXPECT_EQ(texts(attachmentBlocks("", {over})).at(0), "text:(attachment 'over.bin' skipped: larger than 30 MB)");

    const QString photo = make("Stage.JPG", 4, 'j');
    b = attachmentBlocks("x", {photo});
    EXPECT_EQ(b.at(0).toObject().value("source").toObject().value("media_type").toString(), "image/jpeg");
    EXPECT_EQ(b.at(0).toObject().value("source").toObject().value("data").toString(), "ampqag==");
    EXPECT_EQ(b.at(1).toObject().value("text").toString(), "(image above: Stage.JPG)");

    const QString pdf = make("plan.pdf", 3, 'p');
    b = attachmentBlocks("x", {pdf});
    EXPECT_EQ(b.at(0).toObject().value("type").toString(), "document");
    EXPECT_EQ(b.at(0).toObject().value("title").toString(), "plan.pdf");

    const QString longText = make("long.txt", 400000), fitText = make("fit.txt", attachMaxInlineText);
    const QString longBlock = attachmentBlocks("", {longText}).at(0).toObject().value("text").toString();
    EXPECT_TRUE(longBlock.endsWith(QString(QLatin1Char('a')) + QStringLiteral("\n…(truncated)")));
    EXPECT_EQ(longBlock.size(), QStringLiteral("── FILE: long.txt ──\n").size() + attachMaxInlineText + 13);
    EXPECT_FALSE(attachmentBlocks("", {fitText}).at(0).toObject().value("text").toString().contains("truncated"));

    RunLogCapture log;
    EXPECT_EQ(texts(attachmentBlocks("", {dir.filePath("missing.txt")})).at(0),
              "text:(attachment 'missing.txt' could not be read)");
    EXPECT_TRUE(log.contains("[ai] attachment open failed:"));
}
