#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "lighting/artnetpackets.h"
#include "lighting/artnetsender.h"
#include "lighting/dmxrouter.h"
#include "lighting/lightingidentity.h"
#include "lighting/pixelout.h"
#include "lighting/pixelpatch.h"
#include "lighting/pixelpatchchecks.h"
#include "lighting/pixelpatchjson.h"
#include "lighting/sacnpackets.h"
#include "lighting/sacnsender.h"
#include "lighting/universerender.h"

#include <QHash>
#include <QImage>
#include <QUdpSocket>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace
{

int failures = 0;

// Where the run's Art-Net goes. A datagram to 127.0.0.1:6454 reaches only one of the sockets
// that share the port here, and that is the sender's own (bound last), never the receiver; the
// limited broadcast reaches every socket on the port, and inside the test namespace its route
// ends at the namespace's own link.
const QString kArtNetTarget = QStringLiteral("255.255.255.255");

void fail(const QString &text)
{
    qInfo("[selftest] PIXSEND  FAIL: %s", qUtf8Printable(text));
    ++failures;
}

// A claim that holds prints nothing.
bool claim(bool ok, const char *text)
{
    if (!ok)
        fail(QString::fromUtf8(text));
    return ok;
}

// Last level a receiver reported per universe and channel; -1 for none.
class LevelRecord
{
public:
    void record(int universe, int channel, int value) { m_levels[universe * 65536 + channel] = value; }
    int at(int universe, int channel) const { return m_levels.value(universe * 65536 + channel, -1); }
    void clear() { m_levels.clear(); }
    bool isEmpty() const { return m_levels.isEmpty(); }

    void follow(DmxRouter &router, const char *protocol)
    {
        const QString want = QLatin1String(protocol);
        QObject::connect(&router, &DmxRouter::dmxEvent, &router,
                         [this, want](const QString &proto, int u, int c, int v) {
                             if (proto == want)
                                 record(u, c, v);
                         });
    }

private:
    QHash<int, int> m_levels;
};

// Every datagram that arrives on UDP 5568 for one multicast group, in arrival order.
class Collector
{
public:
    bool open(const QString &group)
    {
        if (!m_socket.bind(QHostAddress::AnyIPv4, 5568,
                           QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            || !m_socket.joinMulticastGroup(QHostAddress(group)))
            return false;
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray d(int(m_socket.pendingDatagramSize()), '\0');
                m_socket.readDatagram(d.data(), d.size());
                datagrams.append(d);
            }
        });
        return true;
    }
    QList<QByteArray> datagrams;

private:
    QUdpSocket m_socket;
};

int byteAt(const QByteArray &p, int i)
{
    return i < p.size() ? uchar(p.at(i)) : -1;
}

bool bytesAre(const QByteArray &p, int from, std::initializer_list<int> want)
{
    int i = from;
    for (int v : want) {
        if (byteAt(p, i++) != v)
            return false;
    }
    return true;
}

bool textAt(const QByteArray &p, int from, const QByteArray &text)
{
    return p.mid(from, text.size()) == text;
}

bool holdsSocket(const ArtNetSender &s)
{
    return !s.boundAddress().isEmpty();
}

bool holdsSocket(const SacnSender &s)
{
    return !s.boundAddress().isEmpty();
}

PixelProfile testProfile(const char *id, const char *name, PixelColorOrder color)
{
    PixelProfile p;
    p.id = QLatin1String(id);
    p.name = QLatin1String(name);
    p.color = int(color);
    p.bits = 8;
    p.gamma = 1.0;
    return p;
}

PixelPatch testPatch()
{
    PixelPatch patch;
    patch.maxUniverses = 64;
    patch.sampleScale = 4;
    patch.profiles = {testProfile("dot", "RGB pixel", PixelColorOrder::RGB),
                      testProfile("w4", "RGBW pixel", PixelColorOrder::RGBW)};
    struct Row {
        int id;
        const char *profile;
        int universe;
        int start;
        int x;
        int y;
    } rows[] = {{1, "dot", 0, 1, 0, 0}, {2, "dot", 0, 4, 1, 0}, {3, "dot", 0, 7, 2, 0},
                {4, "dot", 0, 10, 3, 0}, {5, "w4", 1, 10, 1, 1}};
    for (const Row &r : rows) {
        PixelFixture f;
        f.fixtureId = r.id;
        f.profileId = QLatin1String(r.profile);
        f.universe = r.universe;
        f.startChannel = r.start;
        f.x = r.x;
        f.y = r.y;
        patch.fixtures.append(f);
    }
    return patch;
}

QImage testFrame()
{
    QImage img(4, 2, QImage::Format_RGB32);
    const QRgb row0[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    const QRgb row1[4] = {qRgb(0, 0, 0), qRgb(80, 120, 200), qRgb(0, 0, 0), qRgb(0, 0, 0)};
    for (int x = 0; x < 4; ++x) {
        img.setPixel(x, 0, row0[x]);
        img.setPixel(x, 1, row1[x]);
    }
    return img;
}

void sectionRendering(const DmxUniverseFrame &table)
{
    claim(table.size() == 2 && table.contains(0) && table.contains(1),
          "two universes are produced (0 and 1)");
    if (table.contains(0)) {
        const QByteArray u0 = table.value(0);
        claim(u0.size() == 512, "a universe is always a full 512 bytes");
        claim(bytesAre(u0, 0, {255, 0, 0}), "fixture 1 takes the RED pixel");
        claim(bytesAre(u0, 3, {0, 255, 0}), "fixture 2 takes the GREEN pixel");
        claim(bytesAre(u0, 6, {0, 0, 255}), "fixture 3 takes the BLUE pixel");
        claim(bytesAre(u0, 9, {255, 255, 255}), "fixture 4 takes WHITE");
        claim(byteAt(u0, 12) == 0, "nothing is written past the last fixture");
    }
    if (table.contains(1)) {
        const QByteArray u1 = table.value(1);
        claim(bytesAre(u1, 9, {80, 120, 200, 80}),
              "the RGBW fixture gets R,G,B and W = min(R,G,B)");
        claim(byteAt(u1, 0) == 0, "the untouched start of universe 1 stays black");
    }
    claim(applyGamma(0, 2.5) == 0 && applyGamma(255, 2.5) == 255,
          "gamma never moves the ends of the curve");
    claim(applyGamma(128, 1.0) == 128, "gamma 1.0 is identity");
    claim(applyGamma(128, 2.5) < 128, "gamma above 1 darkens the middle (LED are not linear)");
}

void sectionArtNet(ArtNetSender &sender, LevelRecord &levels, const QByteArray &u0,
                   const QByteArray &u1)
{
    claim(!sender.active(), "the sender is OFF until someone says otherwise");
    claim(!sender.sendUniverse(0, u0), "a disabled sender refuses to put anything on the wire");
    claim(!holdsSocket(sender),
          "a disabled sender holds no socket at all (the second half of the safeguard)");
    waitWithEvents(200);
    claim(levels.isEmpty(), "and nothing arrived while it was off");
    sender.setActive(true);
    claim(holdsSocket(sender), "enabling it opens the socket");
    claim(sender.sendUniverse(0, u0), "an enabled sender puts universe 0 on the wire");
    claim(sender.sendUniverse(1, u1), "and universe 1 too");
    claim(!sender.sendUniverse(0, QByteArray(100, '\0')),
          "a short buffer is refused, not silently padded");
    waitWithEvents(600);
    claim(levels.at(0, 1) == 255 && levels.at(0, 2) == -1 && levels.at(0, 3) == -1,
          "universe 0: the RED fixture came back as 255 on channel 1 (0 channels are not events)");
    claim(levels.at(0, 5) == 255, "universe 0: the GREEN fixture came back on channel 5");
    claim(levels.at(0, 9) == 255, "universe 0: the BLUE fixture came back on channel 9");
    claim(levels.at(0, 10) == 255 && levels.at(0, 11) == 255 && levels.at(0, 12) == 255,
          "universe 0: WHITE came back on 10-12");
    claim(levels.at(1, 10) == 80 && levels.at(1, 11) == 120 && levels.at(1, 12) == 200
              && levels.at(1, 13) == 80,
          "universe 1: the RGBW fixture came back on 10-13");
    claim(sender.packetsSent() == 2, "exactly two packets went out - no repeats, no silent extras");

    const QByteArray p1 = buildArtDmx(0x0105, 7, u0);
    claim(p1.size() == 530, "ArtDmx is 18 bytes of header and a full universe");
    claim(textAt(p1, 0, QByteArray("Art-Net\0", 8)), "the packet says Art-Net");
    claim(bytesAre(p1, 8, {0x00, 0x50}), "OpDmx 0x5000, low byte first");
    claim(bytesAre(p1, 10, {0, 14}), "ProtVer 14, high byte first");
    claim(byteAt(p1, 12) == 7, "the sequence we asked for is in the packet");
    claim(bytesAre(p1, 14, {0x05, 0x01}), "universe 0x0105 splits into SubUni 0x05 and Net 0x01");
    claim(bytesAre(buildArtDmx(17, 0, u0), 14, {0x11, 0x00}),
          "universe 17 = Sub-Net 1 : Universe 1 -> SubUni 0x11, Net 0");
    claim(bytesAre(buildArtDmx(63, 0, u0), 14, {0x3F, 0x00}),
          "universe 63, the top of the ceiling, is SubUni 0x3F and still Net 0");
    claim(bytesAre(p1, 16, {0x02, 0x00}), "Length 512, high byte first");
    claim(byteAt(p1, 18) == 255, "the data starts right after the header");
    const QByteArray sync = buildArtSync();
    claim(sync.size() == 14, "ArtSync is exactly 14 bytes");
    claim(textAt(sync, 0, QByteArray("Art-Net\0", 8)), "ArtSync says Art-Net");
    claim(bytesAre(sync, 8, {0x00, 0x52}), "OpSync 0x5200, low byte first");
    claim(bytesAre(sync, 10, {0, 14}), "ProtVer 14, high byte first");
    claim(bytesAre(sync, 12, {0, 0}), "Aux1/Aux2 transmit as zero");

    claim(!sender.sendSync(), "no ArtSync goes out while sync is off");
    claim(sender.syncsSent() == 0, "and the counter agrees that none did");
    sender.setSync(true);
    const bool sent = sender.sendSync();
    claim(sent && sender.syncsSent() == 1, "with sync on, one ArtSync goes out per call");
    sender.setSync(false);
    const QString local = kArtNetTarget;
    claim(sender.targetFor(0) == local && sender.targetFor(17) == local,
          "with no exceptions every universe goes to the default target");
    sender.setNodeTargets({{17, QStringLiteral("10.0.0.7")}});
    claim(sender.targetFor(17) == QLatin1String("10.0.0.7"), "an exception routes ITS universe elsewhere");
    claim(sender.targetFor(0) == local && sender.targetFor(18) == local,
          "and leaves every other universe on the default - the exception is not a global switch");
    sender.setNodeTargets({});
    claim(sender.targetFor(17) == local, "clearing the exceptions puts the universe back");

    levels.clear();
    sender.setActive(false);
    waitWithEvents(400);
    claim(levels.at(0, 1) == 0 && levels.at(0, 5) == 0 && levels.at(0, 9) == 0,
          "stopping the transmission BLACKS OUT universe 0 instead of freezing it on the last video frame");
    claim(levels.at(1, 10) == 0 && levels.at(1, 13) == 0,
          "and universe 1 as well - every universe we ever wrote to");
    levels.clear();
    claim(!holdsSocket(sender), "switching it off releases the socket again");
    claim(!sender.sendUniverse(0, u0), "switching it off stops it again");
    waitWithEvents(200);
    claim(levels.isEmpty(), "and the wire is quiet after that");
}

void sectionDelay(LevelRecord &levels)
{
    DmxUniverseFrame f;
    QByteArray block(512, '\0');
    block[0] = char(200);
    f.insert(0, block);

    PixelOut o1;
    claim(o1.outputDelayMs() == 0,
          "the output delay is 0 by default - a borrowed 40 ms would be a compensation for somebody else's pipeline");
    o1.setOutputDelayMs(5000);
    claim(o1.outputDelayMs() == 1000, "the delay is clamped to a sane ceiling of 1000 ms");
    o1.setOutputDelayMs(-5);
    claim(o1.outputDelayMs() == 0, "and it cannot go negative");
    o1.setTarget(kArtNetTarget);
    o1.setOutputDelayMs(150);
    o1.setSending(true);
    levels.clear();
    o1.queueFrame(f);
    waitWithEvents(40);
    claim(levels.at(0, 1) == -1, "with a delay set, the frame is NOT on the wire yet after 40 ms");
    waitWithEvents(300);
    claim(levels.at(0, 1) == 200, "and it arrives once the delay has passed");
    levels.clear();
    o1.queueFrame(f);
    waitWithEvents(20);
    o1.setSending(false);
    o1.setSending(true);
    waitWithEvents(400);
    claim(levels.at(0, 1) == 0,
          "a frame in flight does not survive a stop even if the output is switched back on - the blackout stays the last thing on the wire");
    o1.setSending(false);
}

void sectionSacnData(const QByteArray &cid, std::unique_ptr<DmxRouter> &sacnIn, LevelRecord &sacnLevels)
{
    QByteArray d(512, '\0');
    d[0] = 11;
    d[4] = 22;
    d[511] = 33;
    claim(cid.size() == 16, "the sACN CID is 16 bytes");
    claim(byteAt(cid, 6) >= 0x40 && byteAt(cid, 6) <= 0x4F && byteAt(cid, 8) >= 0x80
              && byteAt(cid, 8) <= 0xBF,
          "and it is shaped as a valid RFC 4122 UUID (version 4, variant 10x), not raw hash bytes");
    claim(sacnSourceCid() == cid,
          "the CID is STABLE between calls - a changing one would announce a new source after every restart");
    claim(sacnMulticastAddress(1) == QLatin1String("239.255.0.1"), "universe 1 goes to 239.255.0.1");
    claim(sacnMulticastAddress(256) == QLatin1String("239.255.1.0"), "universe 256 crosses into 239.255.1.0");
    const QByteArray p7 = buildSacnData(7, 5, 100, cid, QStringLiteral("ZOMO"), d, 0, false);
    claim(p7.size() == 638, "an E1.31 data packet is 638 bytes");
    claim(bytesAre(p7, 0, {0x00, 0x10}), "preamble size 0x0010");
    claim(textAt(p7, 4, QByteArray("ASC-E1.17\0\0\0", 12)), "the ACN packet identifier is there");
    claim(bytesAre(p7, 18, {0, 0, 0, 4}), "root vector = E1.31 data");
    claim(bytesAre(p7, 40, {0, 0, 0, 2}), "framing vector = DMX data");
    claim(byteAt(p7, 108) == 100, "priority travels in the packet");
    claim(byteAt(p7, 111) == 5, "the sequence number we asked for is in the packet");
    claim(bytesAre(p7, 113, {0, 7}), "universe 7, high byte first");
    claim(bytesAre(p7, 117, {0x02, 0xA1}), "DMP set-property, address+data type");
    claim(bytesAre(p7, 123, {0x02, 0x01}), "513 property values = start code + 512 channels");
    claim(byteAt(p7, 125) == 0, "start code 0 = DMX levels");
    claim(byteAt(p7, 126) == 11 && byteAt(p7, 130) == 22 && byteAt(p7, 637) == 33,
          "the data sits right after the start code, all 512 of it");

    sacnIn = std::make_unique<DmxRouter>();
    sacnIn->setSacnOn(true);
    if (!sacnIn->sacnOn()) {
        fail(QStringLiteral("SACN RED-SETUP: sACN receive bind failed (port busy?)"));
        return;
    }
    sacnLevels.follow(*sacnIn, "sACN");
    sacnIn->setMonitor(true);
    SacnSender s1;
    claim(!s1.sendUniverse(1, d), "a disabled sACN sender puts nothing on the wire");
    claim(!holdsSocket(s1), "and holds no socket");
    s1.setActive(true);
    claim(!s1.sendUniverse(0, d), "sACN universe 0 does not exist and is refused, not silently bumped to 1");
    claim(s1.sendUniverse(1, d), "an enabled sACN sender puts universe 1 on the wire");
    waitWithEvents(600);
    claim(sacnLevels.at(1, 1) == 11 && sacnLevels.at(1, 5) == 22,
          "and our own receiver reads the very channels we sent");
    sacnLevels.clear();
    s1.setActive(false);
    waitWithEvents(500);
    claim(sacnLevels.at(1, 1) == 0,
          "stopping sACN BLACKS OUT the universes it drove, exactly as Art-Net does");
}

bool isSyncPacket(const QByteArray &p)
{
    return p.size() == 49 && byteAt(p, 21) == 8 && byteAt(p, 43) == 1;
}

void sectionSync(const QByteArray &cid, SacnSender &s2, Collector &c1)
{
    QByteArray d(512, '\0');
    d[0] = 11;
    d[4] = 22;
    d[511] = 33;
    claim(sacnMulticastAddress(7962) == QLatin1String("239.255.31.26"),
          "the group of universe 7962 is 239.255.31.26 - the very address worked out in the standard");
    const QByteArray y = buildSacnSync(3, 7962, cid);
    claim(y.size() == 49, "an E1.31 synchronization packet is 49 bytes - no data payload at all");
    claim(bytesAre(y, 0, {0x00, 0x10}), "preamble size 0x0010, same root layer as data");
    claim(textAt(y, 4, QByteArray("ASC-E1.17\0\0\0", 12)), "the ACN packet identifier is there");
    claim(bytesAre(y, 16, {0x70, 0x21}), "root PDU length 33 (49 - 16), flags nibble 0x7");
    claim(bytesAre(y, 18, {0, 0, 0, 8}),
          "root vector = VECTOR_ROOT_E131_EXTENDED (8), not the data vector (4)");
    claim(y.mid(22, 16) == cid,
          "the CID is the same source that sends the data - a different one would be a second source");
    claim(bytesAre(y, 38, {0x70, 0x0B}), "framing PDU length 11 (49 - 38)");
    claim(bytesAre(y, 40, {0, 0, 0, 1}), "framing vector = VECTOR_E131_EXTENDED_SYNCHRONIZATION");
    claim(byteAt(y, 44) == 3, "the sequence number we asked for sits in ONE byte, at octet 44");
    claim(bytesAre(y, 45, {0x1F, 0x1A}), "sync address 7962, high byte first");
    claim(bytesAre(y, 47, {0, 0}), "the reserved octets transmit as zero");
    const QByteArray p7s = buildSacnData(7, 5, 100, cid, QStringLiteral("ZOMO"), d, 7962, false);
    claim(bytesAre(p7s, 109, {0x1F, 0x1A}),
          "the sync address rides in EVERY data packet (octets 109-110) - that is how a receiver learns to wait");
    claim(byteAt(p7s, 112) == 0x20,
          "Force_Synchronization (Options bit 5) is set, so a lost sync stream un-freezes the wall after the timeout instead of holding the last look forever");
    const QByteArray p7 = buildSacnData(7, 5, 100, cid, QStringLiteral("ZOMO"), d, 0, false);
    claim(bytesAre(p7, 109, {0, 0}) && byteAt(p7, 112) == 0,
          "an unsynchronized packet says 0 and sets no options bit - it does not describe a state it is not in");

    claim(s2.syncUniverse() == 0,
          "sync is off until someone gives it an address - one number IS the whole state");
    s2.setActive(true);
    const bool none = s2.sendSync();
    claim(!none && s2.syncsSent() == 0,
          "with no address, no synchronization packet goes out (a 0 address is meaningless and shall not be transmitted)");
    s2.setSyncUniverse(7962);
    if (!c1.open(QStringLiteral("239.255.31.26"))) {
        fail(QStringLiteral("SYNC RED-SETUP: could not listen on the sync group (port busy or no multicast route?)"));
        return;
    }
    claim(s2.sendSync(), "with an address, one synchronization packet goes out per call");
    claim(s2.sendSync(), "and another on the next frame");
    waitWithEvents(400);
    QList<QByteArray> syncs;
    for (const QByteArray &p : c1.datagrams) {
        if (isSyncPacket(p))
            syncs.append(p);
    }
    for (const QByteArray &p : syncs)
        claim(bytesAre(p, 45, {0x1F, 0x1A}), "the packet that came off the wire carries the sync address it was sent to");
    claim(syncs.size() == 2, "both synchronization packets arrived on the group of the SYNC address");
    claim(syncs.size() == 2 && (byteAt(syncs[1], 44) - byteAt(syncs[0], 44) + 256) % 256 == 1,
          "synchronization packets carry their OWN sequence, incremented by one");
    claim(s2.syncsSent() == 2, "and the counter agrees with the wire");

    Collector c2;
    if (!c2.open(QStringLiteral("239.255.0.1"))) {
        fail(QStringLiteral("SYNC RED-SETUP: could not listen on the data group 239.255.0.1"));
        return;
    }
    claim(s2.sendUniverse(1, d), "a live frame goes out while sync is on");
    waitWithEvents(200);
    QList<QByteArray> live;
    for (const QByteArray &p : c2.datagrams) {
        if (p.size() == 638)
            live.append(p);
    }
    claim(!live.isEmpty() && std::all_of(live.begin(), live.end(), [](const QByteArray &p) {
              return bytesAre(p, 109, {0x1F, 0x1A}) && byteAt(p, 112) == 0x20;
          }),
          "every live frame on the wire advertises the sync address (otherwise the check below proves nothing)");
    c2.datagrams.clear();
    s2.setActive(false);
    waitWithEvents(400);
    QList<QByteArray> blackouts;
    QList<QByteArray> terminated;
    int lastPlain = -1;
    int firstTerminated = -1;
    for (int k = 0; k < c2.datagrams.size(); ++k) {
        const QByteArray &p = c2.datagrams[k];
        if (p.size() != 638)
            continue;
        const bool term = byteAt(p, 112) & 0x40;
        if (term) {
            terminated.append(p);
            if (firstTerminated < 0)
                firstTerminated = k;
        } else {
            lastPlain = k;
            if (p.mid(126, 512) == QByteArray(512, '\0'))
                blackouts.append(p);
        }
    }
    claim(!blackouts.isEmpty(), "stopping puts a blackout frame on the wire");
    claim(!blackouts.isEmpty() && std::all_of(blackouts.begin(), blackouts.end(), [](const QByteArray &p) {
              return bytesAre(p, 109, {0, 0}) && byteAt(p, 112) == 0;
          }),
          "and the blackout carries sync address 0, so a synchronizing receiver acts on it IMMEDIATELY instead of holding the darkness back forever");
    claim(terminated.size() == 3,
          "stopping says goodbye with exactly three Stream_Terminated packets - the number the standard names, because UDP does not guarantee delivery");
    claim(firstTerminated >= 0 && firstTerminated > lastPlain,
          "and every one of them comes AFTER the blackout: a receiver ignores the levels in a terminated packet, so putting the bit on the zeros themselves would send a blackout that blacks nothing out");
}

void sectionDiscovery(const QByteArray &cid)
{
    QByteArray d(512, '\0');
    d[0] = 11;
    SacnSender s3;
    const bool refused = !s3.sendDiscovery();
    claim(refused && s3.discoveryPackets() == 0,
          "a disabled sender announces nothing - discovery lives with the transmission, not with the program");
    s3.setActive(true);
    claim(s3.discoveryPackets() == 1,
          "switching the transmission on announces us at once, not after the 10 s tick");
    s3.setSyncUniverse(7962);
    for (int u = 30; u >= 1; --u)
        s3.sendUniverse(u, d);
    const QList<int> listed = s3.universeList();
    claim(listed.size() == 31, "DISCOVERY SETUP: thirty data universes plus the sync address");
    claim(std::is_sorted(listed.begin(), listed.end())
              && std::adjacent_find(listed.begin(), listed.end()) == listed.end(),
          "the announced list is numerically sorted, as the standard requires");
    claim(!listed.isEmpty() && listed.first() == 1 && listed.last() == 7962,
          "and it includes the SYNC address alongside the data universes");

    Collector c3;
    if (!c3.open(QStringLiteral("239.255.250.214"))) {
        fail(QStringLiteral("DISCOVERY RED-SETUP: could not listen on 239.255.250.214 (universe 64214)"));
    } else {
        claim(s3.sendDiscovery(), "an enabled sender announces its universes on demand");
        waitWithEvents(400);
        int pages = 0;
        for (const QByteArray &p : c3.datagrams) {
            if (!(p.size() == 182 && byteAt(p, 21) == 8 && byteAt(p, 43) == 2))
                continue;
            ++pages;
            claim(bytesAre(p, 16, {0x70, 0xA6}), "discovery root PDU length counts from octet 16");
            claim(bytesAre(p, 112, {0x70, 0x46}),
                  "and the discovery PDU length counts from octet 112 - a third starting point in one packet");
            claim(bytesAre(p, 114, {0, 0, 0, 1}), "the discovery layer vector says 'this is a universe list'");
            claim(bytesAre(p, 108, {0, 0, 0, 0}), "the reserved octets transmit as zero");
            claim(bytesAre(p, 118, {0, 0}), "one page, and it says so: page 0 of last page 0");
            bool ascending = true;
            for (int k = 0; k < 30; ++k)
                ascending = ascending && byteAt(p, 120 + 2 * k) == 0 && byteAt(p, 121 + 2 * k) == k + 1;
            claim(ascending,
                  "the universes are packed 16-bit and ascending on the wire, not in the order they were sent");
            claim(bytesAre(p, 180, {0x1F, 0x1A}),
                  "and the synchronization address is announced last, as the standard allows");
        }
        claim(pages == 1, "exactly one discovery page went to universe 64214's own group");
    }

    QList<int> l700;
    for (int u = 1; u <= 700; ++u)
        l700.append(u);
    const QList<QByteArray> split = buildSacnDiscovery(l700, cid, QStringLiteral("ZOMO"));
    if (claim(split.size() == 2, "700 universes do not fit in one page and are split in two")) {
        claim(split[0].size() == 1144 && bytesAre(split[0], 118, {0, 1}),
              "the first page is full (512 universes) and knows it is page 0 of 1");
        claim(split[1].size() == 496 && bytesAre(split[1], 118, {1, 1}),
              "and the second carries the remaining 188 and is numbered last");
    }
    const QList<QByteArray> empty = buildSacnDiscovery({}, cid, QStringLiteral("ZOMO"));
    claim(empty.size() == 1 && empty[0].size() == 120,
          "a source transmitting on nothing still says so with an empty list - silence is not an answer");
    s3.setActive(false);
}

void sectionSettings(std::unique_ptr<DmxRouter> &sacnIn, const QString &patchJson)
{
    {
        PixelOut o2;
        claim(o2.sacnSyncUniverse() == 0 && o2.sacnSyncGroup().isEmpty(),
              "a fresh output has no sync address, and no group to show for it");
        o2.setSacnSyncUniverse(7962);
        claim(o2.sacnSyncUniverse() == 7962 && o2.sacnSyncGroup() == sacnMulticastAddress(7962)
                  && o2.sacnSyncGroup() == QLatin1String("239.255.31.26"),
              "the group on screen is computed by the same function that addresses the packet");
        o2.setSacnSyncUniverse(70000);
        claim(o2.sacnSyncUniverse() == 63999,
              "an address above the E1.31 ceiling is clamped, not sent as garbage");
        o2.setSacnSyncUniverse(-3);
        claim(o2.sacnSyncUniverse() == 0,
              "and anything below 1 means OFF - the same zero the standard uses");
    }
    {
        PixelOut o3;
        claim(o3.protocol() == QLatin1String("artnet"), "Art-Net stays the default protocol");
        o3.setProtocol(QStringLiteral("sacn"));
        claim(o3.protocol() == QLatin1String("sacn"), "and sACN can be chosen");
        const QString r0 = o3.routeFor(0);
        claim(r0.contains(QLatin1String("sACN u1")) && r0.contains(QLatin1String("239.255.0.1")),
              "patch universe 0 leaves as sACN universe 1 (Art-Net counts from 0, E1.31 from 1)");
        claim(o3.routeFor(63).contains(QLatin1String("sACN u64")), "and patch universe 63 as sACN 64");
        o3.setProtocol(QStringLiteral("artnet"));
        claim(o3.routeFor(0).contains(QLatin1String("Art-Net u0")),
              "switching back restores Art-Net numbering");
    }
    sacnIn.reset();
    {
        PixelOut o4;
        claim(o4.transmittingOut() == -1, "nothing is transmitting until an output is opened");
        o4.setOut(0, true, 25);
        claim(o4.transmittingOut() == 0, "the first pixelmap output starts");
        o4.setOut(1, true, 25);
        claim(o4.transmittingOut() >= 0,
              "and a SECOND pixelmap output is no longer refused - two walls from two outputs are the point");
        o4.setOut(0, false, 0);
        claim(o4.transmittingOut() == 1, "closing one leaves the other running");
        o4.setOut(1, false, 0);
    }
    {
        PixelOut o5;
        o5.setPatchJson(patchJson);
        claim(o5.fixtureCount() == 5, "PIXSEND SETUP: the wire got the patch under test");
        o5.setPatchJson(QStringLiteral("[1,2,3]"));
        claim(o5.fixtureCount() == 5, "a JSON document that is not a patch must not blank the wire");
        o5.setPatchJson(QStringLiteral("{ this is not json"));
        claim(o5.fixtureCount() == 5, "and neither must a broken one");
        o5.setPatchJson(QString());
        claim(o5.fixtureCount() == 0, "an EMPTY patch, however, is a decision and goes through");
    }
}

} // namespace

int zmRunPixSendTest()
{
    failures = 0;
    const PixelPatch patch = testPatch();
    if (!checkPatchAddresses(patch)) {
        qInfo("[selftest] PIXSEND  FAIL: %s", "PIXSEND setup: the patch under test must be valid");
        return 1;
    }
    const PixelBounds bounds = patch.boundsFor(-1);
    if (int(bounds.rect.width()) != 4 || int(bounds.rect.height()) != 2) {
        qInfo("[selftest] PIXSEND  FAIL: %s", "PIXSEND setup: layout is 4x2");
        return 1;
    }
    const DmxUniverseFrame table = renderUniverses(patch, testFrame(), 0);
    sectionRendering(table);
    const QByteArray u0 = table.value(0, QByteArray(512, '\0'));
    const QByteArray u1 = table.value(1, QByteArray(512, '\0'));

    DmxRouter artIn;
    artIn.setArtnetOn(true);
    if (!artIn.artnetOn()) {
        qInfo("[selftest] PIXSEND  FAIL: %s",
              "PIXSEND RED-SETUP: Art-Net receive bind failed (port busy?)");
        return 1;
    }
    LevelRecord levels;
    levels.follow(artIn, "ArtNet");
    artIn.setMonitor(true);

    ArtNetSender sender;
    sender.setTarget(kArtNetTarget);
    sectionArtNet(sender, levels, u0, u1);
    sectionDelay(levels);

    const QByteArray cid = sacnSourceCid();
    std::unique_ptr<DmxRouter> sacnIn;
    LevelRecord sacnLevels;
    sectionSacnData(cid, sacnIn, sacnLevels);
    auto s2 = std::make_unique<SacnSender>();
    auto c1 = std::make_unique<Collector>();
    sectionSync(cid, *s2, *c1);
    sectionDiscovery(cid);
    sectionSettings(sacnIn, patchJsonText(patch));
    s2.reset();
    c1.reset();

    qInfo("[selftest] PIXSEND: frame -> Art-Net -> our own receiver (level 1 loopback) -> %s (%d failed)",
          verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunPixSendTest);
