#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "control/osccodec.h"
#include "control/oscserver.h"
#include "net/allowlist.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <memory>

namespace
{

struct Received {
    QString address;
    QVariantList args;
};

QHostAddress firstOwnIpv4(bool allowLinkLocal)
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback())
            continue;
        if (!allowLinkLocal && a.isLinkLocal())
            continue;
        return a;
    }
    return {};
}

QByteArray nul(int n)
{
    return QByteArray(n, '\0');
}

} // namespace

int zmRunOscTest()
{
    int failures = 0;
    const auto fail = [&failures](bool ok, const QString &claim) {
        if (!ok) {
            ++failures;
            qInfo("[selftest] OSCTEST FAIL: %s", qUtf8Printable(claim));
        }
        return ok;
    };
    const auto setupFail = [&failures](const char *what) {
        ++failures;
        qInfo("[selftest] OSCTEST FAIL: OSCTEST RED-SETUP: %s", what);
    };

    const QByteArray cue = encodeOscMessage(QStringLiteral("/zomo/cue"), {7});
    fail(cue.size() == 20, QStringLiteral("an int message is address(12) + tags(4) + one int(4)"));
    fail(cue.left(12) == QByteArray("/zomo/cue") + nul(3),
         QStringLiteral("the address is null-terminated and padded to a multiple of four"));
    fail(cue.mid(12, 4) == QByteArray(",i") + nul(2),
         QStringLiteral("the type tag string starts with a comma and is padded too"));
    fail(cue.size() == 20 && cue[16] == 0 && cue[17] == 0 && cue[18] == 0 && cue[19] == 7,
         QStringLiteral("and the integer travels high byte first"));
    fail(encodeOscMessage(QStringLiteral("/abc"), {}).size() == 12,
         QStringLiteral("an address whose length is already a multiple of four still gets a "
                        "terminator and pads"));
    fail(encodeOscMessage(QStringLiteral("/zomo/blackout"), {true}).size() == 20,
         QStringLiteral("a boolean adds a tag and NO payload - a stray byte here would shift every "
                        "argument after it"));
    fail(encodeOscMessage(QStringLiteral("zomo/go"), {}).isEmpty(),
         QStringLiteral(
             "an address that does not start with '/' is refused instead of going out as garbage"));

    auto receiver = std::make_unique<OscServer>();
    receiver->start(53411);
    if (!receiver->listening()) {
        qInfo("[selftest] OSCTEST FAIL: OSCTEST RED-SETUP: could not bind the receive port");
        return 1;
    }
    QList<Received> received;
    QObject::connect(
        receiver.get(), &OscServer::message, receiver.get(),
        [&received](const QString &a, const QVariantList &args) {
            received.append({a, args});
        },
        Qt::DirectConnection);
    OscServer sender;
    sender.setOutHost(QStringLiteral("127.0.0.1"));
    sender.setOutPort(53411);
    fail(sender.sendMsg(QStringLiteral("/zomo/cue"), {12}), QStringLiteral("a message goes out"));
    fail(sender.sendMsg(QStringLiteral("/zomo/cue/name"), {QStringLiteral("ACT 1 SC 2")}),
         QStringLiteral("and one with a string"));
    fail(sender.sendMsg(QStringLiteral("/zomo/master"), {0.25}),
         QStringLiteral("and one with a float"));
    fail(sender.sendMsg(QStringLiteral("/zomo/blackout"), {true}),
         QStringLiteral("and a boolean TRUE (QLab / TouchOSC send blackout this way)"));
    fail(sender.packetsSent() == 4, QStringLiteral("the counter agrees with what went out"));
    waitWithEvents(400);
    fail(received.size() == 4, QStringLiteral("all four arrived"));
    bool gotInt = false, gotText = false, gotFloat = false, gotBool = false;
    for (const Received &r : received) {
        if (r.args.size() != 1)
            continue;
        const QVariant &v = r.args.first();
        if (r.address == QLatin1String("/zomo/cue"))
            gotInt = v.toInt() == 12;
        else if (r.address == QLatin1String("/zomo/cue/name"))
            gotText = v.toString() == QLatin1String("ACT 1 SC 2");
        else if (r.address == QLatin1String("/zomo/master"))
            gotFloat = std::abs(v.toDouble() - 0.25) < 0.0001;
        else if (r.address == QLatin1String("/zomo/blackout"))
            gotBool = v.metaType().id() == QMetaType::Bool && v.toBool();
    }
    fail(gotBool,
         QStringLiteral("a boolean TRUE came back as a boolean argument, not as an empty list"));
    fail(gotInt, QStringLiteral("the integer came back as the integer we sent"));
    fail(gotText,
         QStringLiteral(
             "the string came back whole - a cue name is what an operator reads on the button"));
    fail(gotFloat, QStringLiteral("and the float came back as the same number"));

    received.clear();
    {
        QUdpSocket raw;
        const QByteArray broken[] = {
            QByteArray("/zomo/trunc/i") + nul(3) + QByteArray(",i") + nul(2),
            QByteArray("/zomo/trunc/f") + nul(3) + QByteArray(",f") + nul(2) + nul(2),
            QByteArray("/zomo/trunc/s") + nul(3) + QByteArray(",s") + nul(2) + QByteArray("ABC"),
            QByteArray("/zomo/trunc/t") + nul(3) + QByteArray(",ii"),
            QByteArray("/zomo/notags") + nul(4),
        };
        for (const QByteArray &d : broken)
            raw.writeDatagram(d, QHostAddress::LocalHost, 53411);
        waitWithEvents(400);
        int truncated = 0, tagless = 0;
        for (const Received &r : received) {
            if (r.address.startsWith(QLatin1String("/zomo/trunc")))
                ++truncated;
            if (r.address == QLatin1String("/zomo/notags") && r.args.isEmpty())
                ++tagless;
        }
        qInfo("[selftest] osctest L52: truncated packets delivered %d (want 0), tagless delivered "
              "%d (want 1)",
              truncated, tagless);
        fail(truncated == 0,
             QStringLiteral("a packet whose type tags promise more than it carries is dropped, not "
                            "run without its argument"));
        fail(
            tagless == 1,
            QStringLiteral("a message with no type tag string (OSC 1.0 robustness) still arrives"));
    }

    {
        OscServer guard;
        guard.start(53412);
        if (!guard.listening()) {
            setupFail("could not bind the loop-guard port");
        } else {
            guard.setOutHost(QStringLiteral("127.0.0.1"));
            guard.setOutPort(53412);
            fail(!guard.sendMsg(QStringLiteral("/zomo/cue"), {1}),
                 QStringLiteral("sending to the very port we listen on is refused, not quietly "
                                "allowed to feed itself"));
            fail(guard.packetsSent() == 0, QStringLiteral("and nothing was counted as sent"));
            guard.setOutPort(53413);
            fail(guard.sendMsg(QStringLiteral("/zomo/cue"), {1}),
                 QStringLiteral("a different port sends again - the guard is about THAT port, not "
                                "about sending"));
            guard.setOutPort(53412);
            guard.setOutHost(QStringLiteral("192.0.2.10"));
            const bool loops = guard.outWouldLoop();
            guard.setOutHost(QStringLiteral("localhost"));
            const bool localhost = guard.outWouldLoop();
            const QHostAddress ownAddress = firstOwnIpv4(true);
            bool own = true;
            if (!ownAddress.isNull()) {
                guard.setOutHost(ownAddress.toString());
                own = guard.outWouldLoop();
            }
            guard.setOutHost(QStringLiteral("255.255.255.255"));
            const bool broadcast = guard.outWouldLoop();
            qInfo("[osctest]   L51 same port: 192.0.2.10 loops=%d, localhost=%d, own %s=%d, "
                  "broadcast=%d",
                  int(loops), int(localhost),
                  qUtf8Printable(ownAddress.isNull() ? QStringLiteral("(none)")
                                                     : ownAddress.toString()),
                  int(own), int(broadcast));
            fail(!loops,
                 QStringLiteral(
                     "the same port number on ANOTHER machine is not a loop - OSC OUT may send "
                     "there"));
            fail(localhost && own && broadcast,
                 QStringLiteral("control: localhost, our own LAN address and broadcast "
                                "on our port still count as a loop"));
            guard.stop();
        }
    }
    receiver->stop();

    const QHostAddress lan = firstOwnIpv4(false);
    if (lan.isNull()) {
        setupFail("no LAN IPv4 on this machine to send from");
    } else {
        OscServer allow;
        allow.start(53414);
        int counter = 0;
        QObject::connect(&allow, &OscServer::message, &allow, countingSlotImpl(counter),
                         Qt::DirectConnection);
        QUdpSocket bound;
        bound.bind(lan, 0);
        QUdpSocket unbound;
        const QByteArray blackout = encodeOscMessage(QStringLiteral("/zomo/blackout"), {true});
        if (!allow.listening())
            setupFail("could not bind the allow-list port");

        bound.writeDatagram(blackout, lan, 53414);
        waitWithEvents(300);
        const int open = counter;

        allow.setAllowFrom(QStringLiteral("192.0.2.10"));
        counter = 0;
        bound.writeDatagram(blackout, lan, 53414);
        bound.writeDatagram(blackout, lan, 53414);
        unbound.writeDatagram(blackout, QHostAddress::LocalHost, 53414);
        waitWithEvents(300);
        const int heard = counter;
        const int refused = allow.refused();
        const QString who = allow.lastRefused();

        allow.setAllowFrom(QStringLiteral("192.0.2.10; ") + lan.toString());
        counter = 0;
        bound.writeDatagram(blackout, lan, 53414);
        waitWithEvents(300);
        const int exact = counter;

        const QStringList parts = lan.toString().split(QLatin1Char('.'));
        allow.setAllowFrom(parts.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".0/24"));
        counter = 0;
        bound.writeDatagram(blackout, lan, 53414);
        waitWithEvents(300);
        const int subnet = counter;
        const int refusedAfter = allow.refused();

        allow.setAllowFrom(QString());
        qInfo("[osctest]   S4 allow-list from %s: open=%d; list(other) heard=%d refused=%d who=%s; "
              "exact=%d; /24=%d "
              "refused=%d",
              qUtf8Printable(lan.toString()), open, heard, refused, qUtf8Printable(who), exact,
              subnet, refusedAfter);
        fail(
            open == 1,
            QStringLiteral("with no list every sender is heard - the open mode stays the default"));
        fail(heard == 1 && refused == 2 && who == lan.toString(),
             QStringLiteral("with a list, a LAN sender that is not on it is refused, counted and "
                            "named; this machine "
                            "(loopback) is still heard"));
        fail(exact == 1, QStringLiteral("an exact address on the list is heard"));
        fail(subnet == 1 && refusedAfter == 0,
             QStringLiteral("a subnet on the list (x.x.x.0/24) lets its machines in"));
        const QString problem =
            allowListProblem(QStringLiteral("10.0.0.0/8 192.168.1.5,127.0.0.1"));
        if (!problem.isEmpty()) {
            qInfo("[osctest]   S4 list problem: %s", qUtf8Printable(problem));
            fail(false, QStringLiteral("a list of a subnet and two addresses parses"));
        }
        const bool typoSeen = !allowListProblem(QStringLiteral("192.168.1.300")).isEmpty() &&
                              !allowListProblem(QStringLiteral("console")).isEmpty();
        fail(typoSeen,
             QStringLiteral("a typo in the list is reported, not silently treated as 'nobody'"));
        allow.stop();
    }

    qInfo("[selftest] OSCTEST: encoder -> real socket -> parser -> %s (%d failed)",
          verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunOscTest);
