#include "control/remotepairing.h"
#include "tests/control/controltestapp.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QMessageAuthenticationCode>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The page's scripts in a script engine of their own, as the built-in run loads them.
class PageScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureControlTestApp();
        for (const char *name : {":/remote/auth.js", ":/remote/fit.js"}) {
            QFile f(QString::fromLatin1(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
            const QJSValue r = engine.evaluate(QString::fromUtf8(f.readAll()), QString::fromLatin1(name));
            ASSERT_FALSE(r.isError()) << r.toString().toStdString();
        }
    }
    QJSValue call(const QString &expr)
    {
        const QJSValue v = engine.evaluate(expr);
        EXPECT_FALSE(v.isError()) << v.toString().toStdString();
        return v;
    }
    QJSEngine engine;
};

} // namespace

TEST_F(PageScripts, ProofMatchesTheServer)
{
    for (int i = 0; i < 20; ++i) {
        const QByteArray token = randomHex(32);
        const QByteArray challenge = randomHex(16);
        const QString js = call(QStringLiteral("zomoRemoteProof('%1','%2')")
                                    .arg(QString::fromLatin1(token), QString::fromLatin1(challenge)))
                               .toString();
        EXPECT_EQ(js.toLatin1(), proofMac(tokenHash(token), challenge));
    }
}

TEST_F(PageScripts, Sha256AndUtf8)
{
    const QStringList texts = {QString(), QStringLiteral("abc"), QString(55, QLatin1Char('x')),
                               QString(56, QLatin1Char('x')), QString(64, QLatin1Char('y')),
                               QString(1000, QLatin1Char('z')), QStringLiteral("Bühne ♪ 😀 ok")};
    for (const QString &t : texts) {
        engine.globalObject().setProperty(QStringLiteral("input"), t);
        EXPECT_EQ(call(QStringLiteral("zomoSha256Hex(input)")).toString().toLatin1(),
                  QCryptographicHash::hash(t.toUtf8(), QCryptographicHash::Sha256).toHex())
            << t.size();
    }
    // A key longer than one block is hashed first.
    const QByteArray longKey(100, 'k');
    EXPECT_EQ(call(QStringLiteral("zomoHmacHex('%1','msg')").arg(QString::fromLatin1(longKey)))
                  .toString()
                  .toLatin1(),
              QMessageAuthenticationCode::hash("msg", longKey, QCryptographicHash::Sha256).toHex());
}

TEST_F(PageScripts, GridStepAndSnap)
{
    EXPECT_EQ(call("zomoGridStep(360, 640)").toInt(), 18);
    EXPECT_EQ(call("zomoGridStep(200, 200)").toInt(), 12);
    EXPECT_EQ(call("zomoSnap(26, 18)").toInt(), 18);
    EXPECT_EQ(call("zomoSnap(28, 18)").toInt(), 36);
}

TEST_F(PageScripts, FitTable)
{
    // Unchanged copies for an empty list or an empty pad.
    EXPECT_EQ(call("zomoFit([], 360, 640).length").toInt(), 0);
    EXPECT_EQ(call("JSON.stringify(zomoFit([{id:1,k:'b'}], 0, 640))").toString(), "[{\"id\":1,\"k\":\"b\"}]");
    EXPECT_EQ(call("var src=[{id:1,k:'b'}]; zomoFit(src, 360, 640); JSON.stringify(src)").toString(),
              "[{\"id\":1,\"k\":\"b\"}]");
    // One fader fills the whole step grid: 20 x 35 steps of 18 px.
    EXPECT_EQ(call("JSON.stringify(zomoFit([{id:1,k:'f'}], 360, 640)[0])").toString(),
              "{\"id\":1,\"k\":\"f\",\"x\":0,\"y\":0,\"w\":1,\"h\":0.984375}");
    // 17 faders: 2 rows of 9; 16 faders: one row.
    const struct {
        int faders;
        int rows;
        int cols;
    } fader[] = {{17, 2, 9}, {16, 1, 16}, {1, 1, 1}};
    for (const auto &r : fader) {
        const QString fit = QStringLiteral(
            "(function(){var c=[];for(var i=0;i<%1;i++)c.push({id:i+1,k:'f'});"
            "var o=zomoFit(c,1280,800),ys={},xs={};o.forEach(function(x){ys[x.y]=1;xs[x.x]=1;});"
            "return Object.keys(ys).length+','+Object.keys(xs).length;})()")
                                .arg(r.faders);
        EXPECT_EQ(call(fit).toString(), QStringLiteral("%1,%2").arg(r.rows).arg(r.cols)) << r.faders;
    }
    // Every fitted edge lies on a whole grid step, and no two controls overlap.
    const char *mixes[] = {
        "[{id:1,k:'b'},{id:2,k:'b'},{id:3,k:'f'},{id:4,k:'p'},{id:5,k:'l'},{id:6,k:'f'}]",
        "[{id:1,k:'p'},{id:2,k:'p'},{id:3,k:'b'}]",
        "[{id:1,k:'b'},{id:2,k:'b'},{id:3,k:'b'},{id:4,k:'b'},{id:5,k:'b'},{id:6,k:'b'},{id:7,k:'b'}]",
    };
    const int sizes[][2] = {{360, 640}, {640, 360}, {1024, 768}, {200, 900}};
    for (const char *mix : mixes) {
        for (const auto &sz : sizes) {
            const QString check = QStringLiteral(
                "(function(){var W=%2,H=%3,S=zomoGridStep(W,H),o=zomoFit(%1,W,H),bad=0;"
                "function whole(v){return Math.abs(v/S-Math.round(v/S))<1e-6;}"
                "o.forEach(function(c){if(!whole(c.x*W)||!whole(c.y*H)||!whole(c.w*W)||!whole(c.h*H))bad++;"
                "if(!(c.w>0&&c.h>0)||c.x+c.w>1+1e-9||c.y+c.h>1+1e-9)bad++;});"
                "for(var i=0;i<o.length;i++)for(var j=i+1;j<o.length;j++){var a=o[i],b=o[j];"
                "if(a.x+a.w>b.x+1e-9&&b.x+b.w>a.x+1e-9&&a.y+a.h>b.y+1e-9&&b.y+b.h>a.y+1e-9)bad++;}"
                "return bad;})()")
                                      .arg(QLatin1String(mix))
                                      .arg(sz[0])
                                      .arg(sz[1]);
            EXPECT_EQ(call(check).toInt(), 0) << mix << " " << sz[0] << "x" << sz[1];
        }
    }
}
