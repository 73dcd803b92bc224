// The phone page in a real browser: headless Chromium loads it from a running server on
// 127.0.0.1 and is driven through its DevTools protocol.
#include "control/remotepreview.h"
#include "control/remoteserver.h"
#include "tests/control/controltestapp.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

namespace
{

class Browser
{
public:
    bool start(QString *problem)
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (exe.isEmpty()) {
            *problem = QStringLiteral("chromium is not installed");
            return false;
        }
        proc.setProgram(exe);
        proc.setArguments({QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                           QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                           QStringLiteral("--no-default-browser-check"),
                           QStringLiteral("--remote-debugging-address=127.0.0.1"),
                           QStringLiteral("--remote-debugging-port=0"),
                           QStringLiteral("--user-data-dir=") + profile.path(),
                           QStringLiteral("about:blank")});
        QByteArray err;
        QObject::connect(&proc, &QProcess::readyReadStandardError, [&] { err += proc.readAllStandardError(); });
        proc.start();
        QString url;
        const QRegularExpression re(QStringLiteral("DevTools listening on (ws://\\S+)"));
        if (!processEventsUntil([&] {
                const auto m = re.match(QString::fromUtf8(err));
                if (m.hasMatch())
                    url = m.captured(1);
                return !url.isEmpty() || proc.state() == QProcess::NotRunning;
            }, 20000) || url.isEmpty()) {
            *problem = QStringLiteral("chromium did not open its DevTools port: ") + QString::fromUtf8(err.left(400));
            return false;
        }
        QObject::disconnect(&proc, nullptr, nullptr, nullptr);
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString &t) {
            const QJsonObject o = QJsonDocument::fromJson(t.toUtf8()).object();
            if (o.contains(QStringLiteral("id")))
                replies.insert(o.value(QStringLiteral("id")).toInt(), o);
        });
        ws.open(QUrl(url));
        return processEventsUntil([&] { return ws.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    ~Browser()
    {
        ws.close();
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    QJsonObject call(const QString &method, const QJsonObject &params = {}, const QString &session = {})
    {
        const int id = ++lastId;
        QJsonObject o{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            o.insert(QStringLiteral("sessionId"), session);
        ws.sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        if (!processEventsUntil([&] { return replies.contains(id); }, 10000))
            return {};
        return replies.take(id).value(QStringLiteral("result")).toObject();
    }
    // Opens a tab on the url; its session id.
    QString openTab(const QString &url)
    {
        const QString target = call(QStringLiteral("Target.createTarget"), {{"url", url}})
                                   .value(QStringLiteral("targetId")).toString();
        return call(QStringLiteral("Target.attachToTarget"), {{"targetId", target}, {"flatten", true}})
            .value(QStringLiteral("sessionId"))
            .toString();
    }
    QVariant eval(const QString &session, const QString &expr)
    {
        const QJsonObject r = call(QStringLiteral("Runtime.evaluate"),
                                   {{"expression", expr}, {"returnByValue", true}}, session);
        return r.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toVariant();
    }
    // Waits until the expression gives the text.
    bool until(const QString &session, const QString &expr, const QString &want, int ms = 10000)
    {
        QString last;
        const bool ok = processEventsUntil([&] {
            last = eval(session, expr).toString();
            return last == want;
        }, ms);
        if (!ok)
            ADD_FAILURE() << expr.toStdString() << " gave \"" << last.toStdString() << "\", want \""
                          << want.toStdString() << "\"";
        return ok;
    }

    QTemporaryDir profile;
    QProcess proc;
    QWebSocket ws;
    QHash<int, QJsonObject> replies;
    int lastId = 0;
};

int freePort()
{
    for (int i = 0; i < 50; ++i) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::AnyIPv4, 0) && probe.serverPort() < 65534)
            return probe.serverPort();
    }
    return 0;
}

const QString kPinShown = QStringLiteral("getComputedStyle(document.getElementById('pinscr')).display");
const QString kPinError = QStringLiteral("document.getElementById('pinerr').textContent");

} // namespace

TEST(RemotePageInChromium, PairsDrivesAndReconnects)
{
    ensureControlTestApp();
    Browser b;
    QString problem;
    if (!b.start(&problem)) {
        if (problem.contains(QLatin1String("not installed")))
            GTEST_SKIP() << problem.toStdString();
        FAIL() << problem.toStdString();
    }
    RemoteServer server;
    const int port = freePort();
    ASSERT_GT(port, 0);
    server.setPort(port);
    server.setEnabled(true);
    ASSERT_TRUE(server.enabled());
    QSignalSpy events(&server, &RemoteServer::controlEvent);
    QSignalSpy edits(&server, &RemoteServer::layoutEdited);
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);

    const QString tab = b.openTab(url);
    ASSERT_FALSE(tab.isEmpty());
    // No phone is trusted: the page asks for the PIN with no message.
    ASSERT_TRUE(b.until(tab, kPinShown, "block"));
    EXPECT_EQ(b.eval(tab, kPinError).toString(), "");
    EXPECT_EQ(b.eval(tab, "document.title").toString(), "ZOMO Remote");
    // Five digits are refused on the page; a wrong PIN by the server.
    b.eval(tab, "document.getElementById('pin').value='12345';document.getElementById('pinGo').click()");
    EXPECT_EQ(b.eval(tab, kPinError).toString(), "The PIN has 6 digits");
    const QString wrong = server.pin() == "000000" ? "000001" : "000000";
    b.eval(tab, QStringLiteral("document.getElementById('pin').value='%1';document.getElementById('pinGo').click()").arg(wrong));
    EXPECT_TRUE(b.until(tab, kPinError, "Wrong PIN"));
    b.eval(tab, QStringLiteral("document.getElementById('pin').value='%1';document.getElementById('pinGo').click()").arg(server.pin()));
    ASSERT_TRUE(b.until(tab, kPinShown, "none"));
    EXPECT_TRUE(server.phoneConnected());
    EXPECT_EQ(server.pairedName(), "Phone");
    EXPECT_EQ(b.eval(tab, "localStorage.getItem('zomoRemoteToken').length").toInt(), 64);

    // A layout from the show: a button, a fader and a preview.
    server.setLayout(R"({"v":1,"nextId":4,"pages":["Main"],"controls":[
        {"id":1,"k":"b","name":"GO","x":0,"y":0,"w":0.5,"h":0.2},
        {"id":2,"k":"f","name":"MASTER","x":0.5,"y":0,"w":0.2,"h":0.5},
        {"id":3,"k":"p","name":"PROGRAM","x":0,"y":0.5,"w":0.6,"h":0.3}]})");
    ASSERT_TRUE(b.until(tab, "String(document.querySelectorAll('.c').length)", "3"));
    b.eval(tab, "var e=document.getElementById('c1');e.dispatchEvent(new PointerEvent('pointerdown',{bubbles:true,pointerId:1}));"
                "e.dispatchEvent(new PointerEvent('pointerup',{bubbles:true,pointerId:1}))");
    ASSERT_TRUE(processEventsUntil([&] { return events.count() >= 2; }));
    EXPECT_EQ(events.at(0), (QList<QVariant>{1, 0, 127}));
    EXPECT_EQ(events.at(1), (QList<QVariant>{1, 0, 0}));
    // A fader drag upwards sends values.
    b.eval(tab, "var f=document.getElementById('c2'),r=f.getBoundingClientRect(),x=r.left+r.width/2,y=r.bottom-5;"
                "f.dispatchEvent(new PointerEvent('pointerdown',{bubbles:true,pointerId:2,clientX:x,clientY:y}));"
                "f.dispatchEvent(new PointerEvent('pointermove',{bubbles:true,pointerId:2,clientX:x,clientY:y-r.height/2}));"
                "f.dispatchEvent(new PointerEvent('pointerup',{bubbles:true,pointerId:2,clientX:x,clientY:y-r.height/2}))");
    ASSERT_TRUE(processEventsUntil([&] { return events.count() >= 3; }));
    EXPECT_EQ(events.at(2).at(0).toInt(), 2);
    EXPECT_EQ(events.at(2).at(1).toInt(), 1);
    EXPECT_NEAR(events.at(2).at(2).toInt(), 64, 3);

    // Feedback: LED, info, status.
    server.sendLed(1, "#ff0000");
    EXPECT_TRUE(b.until(tab, "getComputedStyle(document.getElementById('c1')).borderTopColor", "rgb(255, 0, 0)"));
    server.sendMsg(R"({"t":"info","items":{"1":{"k":"go","t":"INTRO","n":"wait for the host"}}})");
    EXPECT_TRUE(b.until(tab, "document.querySelector('#c1 .nt') ? document.querySelector('#c1 .nt').textContent : ''", "wait for the host"));
    server.sendMsg(R"({"t":"status","air":"01  INTRO","next":"02  SONG","remain":75,"bo":true})");
    EXPECT_TRUE(b.until(tab, "document.getElementById('line1').textContent", "ON AIR  01  INTRO -1:15"));
    EXPECT_EQ(b.eval(tab, "document.getElementById('line2').textContent").toString(), "NEXT  02  SONG");

    // GO guard: a second GO within the guard time is not sent.
    const qsizetype sentBefore = events.count();
    b.eval(tab, "localStorage.setItem('zomoRemote.goGuard','1000');var e=document.getElementById('c1');"
                "for(var i=0;i<2;i++){e.dispatchEvent(new PointerEvent('pointerdown',{bubbles:true,pointerId:1}));"
                "e.dispatchEvent(new PointerEvent('pointerup',{bubbles:true,pointerId:1}));}");
    EXPECT_TRUE(b.until(tab, "document.getElementById('toast').textContent", "Second GO ignored (double press guard)"));
    ASSERT_TRUE(processEventsUntil([&] { return events.count() >= sentBefore + 2; }));
    // Hold to confirm: a quick touch of STOP ALL sends nothing and says how to use it.
    server.sendMsg(R"({"t":"info","items":{"1":{"k":"stopall","t":"STOP ALL"}}})");
    ASSERT_TRUE(b.until(tab, "document.querySelector('#c1 div').textContent", "STOP ALL"));
    b.eval(tab, "localStorage.setItem('zomoRemote.hold','1000');var e=document.getElementById('c1');"
                "e.dispatchEvent(new PointerEvent('pointerdown',{bubbles:true,pointerId:1}));"
                "e.dispatchEvent(new PointerEvent('pointerup',{bubbles:true,pointerId:1}))");
    EXPECT_TRUE(b.until(tab, "document.getElementById('toast').textContent", "Hold STOP ALL to confirm"));
    // The page sends the next press only after the hold was refused: the server sees it right
    // behind the two GO events, with nothing from the cancelled hold between them.
    b.eval(tab, "localStorage.setItem('zomoRemote.hold','0');var e=document.getElementById('c1');"
                "e.dispatchEvent(new PointerEvent('pointerdown',{bubbles:true,pointerId:1}));"
                "e.dispatchEvent(new PointerEvent('pointerup',{bubbles:true,pointerId:1}))");
    ASSERT_TRUE(processEventsUntil([&] { return events.count() >= sentBefore + 4; }));
    EXPECT_EQ(events.count(), sentBefore + 4);
    EXPECT_EQ(events.at(sentBefore + 2), (QList<QVariant>{1, 0, 127}));
    // The settings screen: app-only rows are dimmed in a browser tab.
    b.eval(tab, "document.getElementById('bMenu').click();document.querySelector('#addMenu div').click()");
    EXPECT_TRUE(b.until(tab, "getComputedStyle(document.getElementById('settings')).display", "block"));
    EXPECT_EQ(b.eval(tab, "document.querySelectorAll('#settings .sr')[0].style.opacity").toString(), "0.4");
    EXPECT_EQ(b.eval(tab, "document.querySelectorAll('#settings .sr small')[0].textContent").toString(),
              "In the ZOMO Remote app (Android)");
    b.eval(tab, "document.getElementById('setDone').click()");

    // The page asks for previews (a preview control is shown); a published frame shows.
    ASSERT_TRUE(processEventsUntil([&] { return server.preview()->active(); }));
    QImage img(8, 8, QImage::Format_RGB888);
    img.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    server.onPreviewFrame(jpeg);
    EXPECT_TRUE(b.until(tab, "document.querySelector('#c3 img').src.slice(0,23)", "data:image/jpeg;base64,"));
    EXPECT_TRUE(b.until(tab, "String(document.querySelector('#c3 img').naturalWidth)", "8"));

    // A reload reconnects by proof, without the PIN.
    const QString pinBefore = server.pin();
    b.eval(tab, "location.reload()");
    ASSERT_TRUE(processEventsUntil([&] { return !server.phoneConnected(); }));
    ASSERT_TRUE(processEventsUntil([&] { return server.phoneConnected(); }, 10000));
    EXPECT_TRUE(b.until(tab, kPinShown, "none"));
    EXPECT_EQ(server.pin(), pinBefore);

    // Edit mode and Fit reach the program as an edited layout.
    ASSERT_TRUE(b.until(tab, "String(document.querySelectorAll('.c').length)", "3"));
    b.eval(tab, "document.getElementById('bMode').click();document.getElementById('bFit').click()");
    ASSERT_TRUE(processEventsUntil([&] { return edits.count() >= 1; }));
    const QJsonObject edited = QJsonDocument::fromJson(edits.last().at(0).toString().toUtf8()).object();
    EXPECT_EQ(edited.value("controls").toArray().size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(server.layoutJson().toUtf8()).object(), edited);

    // A second tab takes over; the first says so and stays off.
    const QString second = b.openTab(url);
    EXPECT_TRUE(b.until(tab, "document.getElementById('bannerBig').textContent", "TAKEN OVER"));
    EXPECT_TRUE(b.until(second, kPinShown, "none"));
    EXPECT_TRUE(server.phoneConnected());

    // Forgetting the phone brings the PIN screen back and deletes the token.
    server.forgetPhone();
    EXPECT_TRUE(b.until(second, kPinError, "This phone was removed in ZOMO - enter the new PIN"));
    EXPECT_EQ(b.eval(second, "String(localStorage.getItem('zomoRemoteToken'))").toString(), "null");
    server.preview()->setActive(false);
}
