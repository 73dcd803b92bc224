#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "lighting/artnetpackets.h"
#include "lighting/artnetsender.h"
#include "lighting/dmxrouter.h"
#include "lighting/sacnpackets.h"
#include "lighting/sacnsender.h"
#include "lighting/sacnsourcestate.h"
#include "net/netadapters.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <memory>

namespace
{

// An ArtDmx for universe 0 with three channels: 255, 128, 0.
QByteArray artDmxFixture()
{
    QByteArray a(21, '\0');
    a.replace(0, 7, "Art-Net");
    a[9] = char(0x50);
    a[17] = 3;
    a[18] = char(255);
    a[19] = char(128);
    return a;
}

// An E1.31 data packet for universe 1 carrying the START code and five channels, channel 5 at 200.
QByteArray sacnFixture()
{
    QByteArray s(131, '\0');
    s.replace(4, 9, "ASC-E1.17");
    s[21] = 4;
    s[43] = 2;
    s[114] = 1;
    s[117] = 2;
    s[118] = char(0xA1);
    s[124] = 6;
    s[130] = char(200);
    return s;
}

QByteArray withFirstLevel(QByteArray artDmx, int level)
{
    artDmx[18] = char(level);
    return artDmx;
}

bool arrived(const QList<RecordedRow> &events, const char *proto, int universe, int channel,
             int value, qsizetype from = 0)
{
    const RecordedRow wanted{QString::fromLatin1(proto), universe, channel, value};
    for (qsizetype i = from; i < events.size(); ++i) {
        if (events.at(i) == wanted)
            return true;
    }
    return false;
}

QHostAddress firstLanIpv4()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal())
            return a;
    }
    return {};
}

const QHostAddress loopback(QHostAddress::LocalHost);

} // namespace

int zmRunDmxTest()
{
    DmxRouter router;
    router.setArtnetOn(true);
    router.setSacnOn(true);
    if (!router.artnetOn() || !router.sacnOn()) {
        qInfo("[selftest] DMXTEST RED: bind failed (port busy?)");
        return 1;
    }
    QList<RecordedRow> events;
    QObject::connect(&router, &DmxRouter::dmxEvent, &router, rowRecorder(events),
                     Qt::DirectConnection);

    QUdpSocket plain;
    const QByteArray artDmx = artDmxFixture();
    plain.writeDatagram(artDmx, loopback, artNetPort);
    plain.writeDatagram(sacnFixture(), loopback, sacnPort);
    waitWithEvents(700);

    const bool art = arrived(events, "ArtNet", 0, 1, 255) && arrived(events, "ArtNet", 0, 2, 128);
    const bool sacn = arrived(events, "sACN", 1, 5, 200);
    const bool nojunk = !arrived(events, "ArtNet", 0, 3, 0);

    int nif = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] dmxnif %s: %s", nif);
    const QVariantList adapters = listNetworkAdapters();
    claim(!adapters.isEmpty(),
          QStringLiteral("SETUP: this machine has at least one usable IPv4 adapter to choose"));
    if (!adapters.isEmpty()) {
        const QVariantMap first = adapters.first().toMap();
        const QString key = first.value(QStringLiteral("key")).toString();
        const QString ip = first.value(QStringLiteral("ip")).toString();
        claim(!key.isEmpty() && !ip.isEmpty(),
              QStringLiteral("SETUP: the adapter list carries both a key and an address"));
        {
            ArtNetSender sender;
            sender.setAdapter(key);
            sender.setActive(true);
            claim(sender.active(), QStringLiteral("Art-Net starts on a named adapter"));
            claim(sender.boundAddress() == ip,
                  QStringLiteral("and the socket is really bound to THAT adapter's address (not "
                                 "to whatever the routing table prefers)"));
            sender.setActive(false);
        }
        {
            SacnSender sender;
            sender.setAdapter(key);
            sender.setActive(true);
            claim(sender.active() && !sender.boundAddress().isEmpty(),
                  QStringLiteral("sACN starts on a named adapter"));
            claim(sender.boundAddress() == ip,
                  QStringLiteral("and its socket is bound to that adapter too"));
            sender.setActive(false);
        }
        {
            ArtNetSender sender;
            sender.setAdapter(QStringLiteral("no-such-adapter-0000"));
            sender.setActive(true);
            claim(!sender.active(), QStringLiteral("an adapter that is not on this machine STOPS "
                                                   "the transmission"));
            claim(sender.problem().contains(QLatin1String("not on this machine")),
                  QStringLiteral("and the reason is a sentence the operator can act on, not "
                                 "silence"));
            claim(sender.statusText().contains(QLatin1String("NOT sending")),
                  QStringLiteral("the status line says plainly that nothing is going out"));
        }
        {
            ArtNetSender sender;
            sender.setActive(true);
            claim(sender.active() && sender.problem().isEmpty(),
                  QStringLiteral("an empty key means Automatic and still sends - the old "
                                 "behaviour is intact"));
            sender.setActive(false);
        }
    }

    // Switching Art-Net IN off and on must forget the levels, or a repeated level is swallowed.
    const qsizetype before = events.size();
    router.setArtnetOn(false);
    router.setArtnetOn(true);
    bool resync = false;
    if (router.artnetOn()) {
        plain.writeDatagram(artDmx, loopback, artNetPort);
        waitWithEvents(500);
        resync = arrived(events, "ArtNet", 0, 1, 255, before);
    }
    qInfo("[selftest] dmx L59 OFF->ON resend: %s",
          resync ? "ch1=255 came again" : "NO event - stale cache swallowed it");

    struct ChoiceRow {
        char source;
        int priority;
        int sequence;
        bool terminated;
        qint64 timeMs;
    };
    const ChoiceRow choiceRows[] = {
        {'A', 100, 1, false, 0},    {'B', 100, 1, false, 10},  {'B', 150, 2, false, 20},
        {'A', 100, 2, false, 30},   {'B', 150, 1, false, 40},  {'B', 150, 3, false, 50},
        {'A', 100, 3, false, 2650}, {'A', 100, 4, true, 2700}, {'B', 10, 9, false, 2710},
    };
    SacnSourceState choice;
    QByteArray answers;
    for (const ChoiceRow &row : choiceRows)
        answers.append(choice.accept(QByteArray(16, row.source), row.priority, row.sequence,
                                     row.terminated, row.timeMs)
                           ? '1'
                           : '0');
    qInfo("[selftest] dmx L57 sACN source choice: %s (want 101001101)", answers.constData());
    const bool l57 = answers == "101001101";

    bool allow = false;
    const QHostAddress lan = firstLanIpv4();
    if (lan.isNull()) {
        qInfo("[selftest] dmx S4 RED-SETUP: no LAN IPv4 on this machine to send from");
    } else {
        QUdpSocket lanSender;
        lanSender.bind(lan, 0);
        router.setInAllowFrom(QStringLiteral("192.0.2.10"));
        lanSender.writeDatagram(withFirstLevel(artDmx, 77), lan, artNetPort);
        lanSender.writeDatagram(sacnFixture(), lan, sacnPort);
        waitWithEvents(400);
        const bool blocked = !arrived(events, "ArtNet", 0, 1, 77);
        const int refused = router.inRefused();
        const QString who = router.inLastRefused();

        plain.writeDatagram(withFirstLevel(artDmx, 66), loopback, artNetPort);
        waitWithEvents(400);
        const bool loopbackPasses = arrived(events, "ArtNet", 0, 1, 66);

        router.setInAllowFrom(lan.toString());
        lanSender.writeDatagram(withFirstLevel(artDmx, 55), lan, artNetPort);
        waitWithEvents(400);
        const bool listed = arrived(events, "ArtNet", 0, 1, 55);

        router.setInAllowFrom(QString());
        lanSender.writeDatagram(withFirstLevel(artDmx, 44), lan, artNetPort);
        waitWithEvents(400);
        const bool open = arrived(events, "ArtNet", 0, 1, 44);

        allow = blocked && refused > 1 && who == lan.toString() && loopbackPasses && listed && open;
        qInfo("[selftest] dmx S4 allow-list from %s: blocked=%d refused=%d who=%s loopback=%d "
              "listed=%d open=%d -> %s",
              qUtf8Printable(lan.toString()), int(blocked), refused, qUtf8Printable(who),
              int(loopbackPasses), int(listed), int(open), allow ? "ok" : "FAIL");
    }

    const bool green = art && sacn && nojunk && l57 && resync && allow && nif == 0;
    qInfo("[selftest] DMXTEST: events=%d art=%d sacn=%d nojunk=%d nif=%d resync=%d allow=%d -> %s",
          int(events.size()), int(art), int(sacn), int(nojunk), nif, int(resync), int(allow),
          green ? "GREEN" : "RED");
    return green ? 0 : 1;
}

ZM_SELF_TEST(zmRunDmxTest);
