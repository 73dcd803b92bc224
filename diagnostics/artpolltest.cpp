#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "lighting/artnetpackets.h"
#include "lighting/dmxrouter.h"

#include <QHostAddress>
#include <QUdpSocket>

namespace
{

QByteArray artPollFixture()
{
    QByteArray p(14, '\0');
    p.replace(0, 7, "Art-Net");
    p[9] = 0x20;
    p[11] = 14;
    return p;
}

// The reply of another maker's pixel controller with four ports.
QByteArray foreignNodeReply()
{
    QByteArray n(239, '\0');
    n.replace(0, 7, "Art-Net");
    n[9] = 0x21;
    n[20] = 0x13;
    n[21] = char(0xF8);
    n[24] = char(estaManufacturerCode & 0xFF);
    n[25] = char(estaManufacturerCode >> 8);
    const QByteArray shortName("PixLite-16");
    const QByteArray longName("Advatek PixLite 16 Mk3");
    const QByteArray report("#0001 [0002] all ok");
    n.replace(26, shortName.size(), shortName);
    n.replace(44, longName.size(), longName);
    n.replace(108, report.size(), report);
    n[173] = 4;
    return n;
}

int byteOf(const QByteArray &b, int i)
{
    return i < b.size() ? int(uchar(b.at(i))) : -1;
}

bool bytesAre(const QByteArray &b, int from, std::initializer_list<int> values)
{
    int i = from;
    for (int v : values) {
        if (byteOf(b, i++) != v)
            return false;
    }
    return true;
}

bool allZero(const QByteArray &b, int from, int to)
{
    for (int i = from; i <= to; ++i) {
        if (byteOf(b, i) != 0)
            return false;
    }
    return true;
}

} // namespace

int zmRunArtPollTest()
{
    const quint16 oemBefore = artNetOemCode;
    artNetOemCode = 0;

    DmxRouter router;
    router.setArtnetOn(true);
    if (!router.artnetOn()) {
        artNetOemCode = oemBefore;
        qInfo("[selftest] ARTPOLL RED-SETUP: Art-Net bind failed (port busy?)");
        return 1;
    }
    QUdpSocket plain;
    const QHostAddress loopback(QHostAddress::LocalHost);
    const auto send = [&](const QByteArray &d) { plain.writeDatagram(d, loopback, artNetPort); };
    const QByteArray poll = artPollFixture();

    send(poll);
    waitWithEvents(1400);
    const bool setup = router.pollsSeen() >= 1;
    const bool silentNoOem = setup && router.repliesSent() == 0;

    send(poll.left(13));
    waitWithEvents(150);
    const bool shortIgnored = router.pollsSeen() == 1;

    artNetOemCode = 0x1234;
    send(poll);
    waitWithEvents(1400);
    const bool replied = router.repliesSent() == 1;

    const QByteArray r = router.buildArtPollReply(QHostAddress(QStringLiteral("192.168.1.77")));
    const QStringList version = QStringLiteral("1.0.54").split(QLatin1Char('.'));
    const bool len = r.size() == 239;
    const bool id = r.left(8) == QByteArray("Art-Net\0", 8);
    const bool op = bytesAre(r, 8, {0x00, 0x21});
    const bool ip = bytesAre(r, 10, {192, 168, 1, 77});
    const bool port = bytesAre(r, 14, {0x36, 0x19});
    const bool ver = bytesAre(r, 16, {version.value(1).toInt(), version.value(2).toInt()});
    const bool oem = bytesAre(r, 20, {0x12, 0x34});
    const bool esta = bytesAre(r, 24, {estaManufacturerCode & 0xFF, estaManufacturerCode >> 8});
    const bool name =
        r.mid(26, 5) == QByteArray("ZOMO\0", 5) && r.mid(44, 17) == QByteArray("ZOMO Media Server");
    const bool report = r.mid(108, 5) == QByteArray("#0001");
    const bool ports = bytesAre(r, 172, {0, 1, 0x80});
    const bool style = byteOf(r, 200) == 2;
    const bool bind = byteOf(r, 211) == 1;
    const bool tail = byteOf(r, 227) == 44 && allZero(r, 229, 238);
    const bool bytes = len && id && op && ip && port && ver && oem && esta && name && report &&
                       ports && style && bind && tail;

    const QByteArray q = buildArtPoll();
    const bool pollBytes = q.size() == 14 && q.left(8) == QByteArray("Art-Net\0", 8) &&
                           bytesAre(q, 8, {0x00, 0x20, 0, 14, 0, 0});

    const QByteArray foreign = foreignNodeReply();
    router.forgetNodes();
    send(foreign);
    waitWithEvents(400);
    QVariantList nodes = router.discoveredNodes();
    const bool seen = nodes.size() == 1;
    const QVariantMap node = nodes.value(0).toMap();
    const bool names =
        node.value(QStringLiteral("shortName")).toString() == QLatin1String("PixLite-16") &&
        node.value(QStringLiteral("longName")).toString() ==
            QLatin1String("Advatek PixLite 16 Mk3");
    const bool nums = node.value(QStringLiteral("ports")).toInt() == 4 &&
                      node.value(QStringLiteral("oem")).toInt() == 0x13F8 &&
                      node.value(QStringLiteral("esta")).toInt() == estaManufacturerCode;

    send(foreign);
    waitWithEvents(300);
    const bool nodupes = router.discoveredNodes().size() == 1;

    send(foreign.left(12));
    waitWithEvents(200);
    const bool shortok = router.discoveredNodes().size() == 1;

    router.forgetNodes();
    const bool forget = router.discoveredNodes().isEmpty();
    const bool discover = pollBytes && seen && names && nums && nodupes && shortok && forget;

    artNetOemCode = oemBefore;

    const bool green = setup && silentNoOem && shortIgnored && replied && bytes && discover;
    qInfo("[selftest] ARTPOLL: polls=%d replies=%d | setup=%d silentNoOem=%d shortIgnored=%d "
          "replied=%d bytes=%d (len=%d id=%d op=%d ip=%d port=%d ver=%d oem=%d esta=%d name=%d "
          "report=%d ports=%d style=%d bind=%d tail=%d) discover=%d (pollBytes=%d seen=%d "
          "names=%d nums=%d nodupes=%d shortok=%d forget=%d) -> %s",
          router.pollsSeen(), router.repliesSent(), int(setup), int(silentNoOem), int(shortIgnored),
          int(replied), int(bytes), int(len), int(id), int(op), int(ip), int(port), int(ver),
          int(oem), int(esta), int(name), int(report), int(ports), int(style), int(bind), int(tail),
          int(discover), int(pollBytes), int(seen), int(names), int(nums), int(nodupes),
          int(shortok), int(forget), green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunArtPollTest);
