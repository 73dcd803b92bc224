#include "diagnostics/devicetests.h"
#include "diagnostics/selftest.h"

#include "devices/capturedevices.h"
#include "devices/decklinkout.h"
#include "devices/ndidevices.h"
#include "devices/spoutdevices.h"

#include <QThread>

int zmRunDevListTest()
{
    CaptureDevices capture;
    const QVariantList inputs = capture.list();
    qInfo("[selftest] devlist: DirectShow inputs (cameras, UVC capture): %d", int(inputs.size()));
    for (const QVariant &v : inputs) {
        const QVariantMap entry = v.toMap();
        qInfo("[selftest]   cam  \"%s\"  id=%s", qUtf8Printable(entry.value(QStringLiteral("name")).toString()),
              qUtf8Printable(entry.value(QStringLiteral("id")).toString().right(60)));
    }

    const QVariantMap first = capture.deckStatusAll();
    qInfo("[selftest] devlist: DeckLink SDI inputs: %d", int(first.size()));
    for (auto it = first.constBegin(); it != first.constEnd(); ++it)
        capture.deckDetect(it.key().mid(11).toInt());
    for (int i = 0; i < 60 && !first.isEmpty(); ++i) {
        QThread::msleep(100);
        const QVariantMap now = capture.deckStatusAll();
        bool probing = false;
        for (auto it = first.constBegin(); it != first.constEnd(); ++it)
            probing = probing || now.value(it.key()).toMap().value(QStringLiteral("probing")).toBool();
        if (!probing)
            break;
    }
    const QVariantMap last = capture.deckStatusAll();
    for (auto it = first.constBegin(); it != first.constEnd(); ++it) {
        const QVariantMap s = last.value(it.key()).toMap();
        qInfo("[selftest]   sdi-in %s  %s %s", qUtf8Printable(it.key()),
              s.value(QStringLiteral("signal")).toBool() ? "SIGNAL   " : "no signal",
              qUtf8Printable(s.value(QStringLiteral("mode")).toString()));
    }

    DeckLinkOut deckOut;
    const QVariantList outputs = deckOut.listOutputs();
    qInfo("[selftest] devlist: DeckLink SDI outputs: %d", int(outputs.size()));
    for (const QVariant &v : outputs)
        qInfo("[selftest]   sdi  \"%s\"",
              qUtf8Printable(v.toMap().value(QStringLiteral("name")).toString()));

    NdiDevices ndi;
    const QVariantList sources = ndi.list();
    qInfo("[selftest] devlist: NDI sources on the network: %d", int(sources.size()));
    for (const QVariant &v : sources)
        qInfo("[selftest]   ndi  \"%s\"", qUtf8Printable(v.toMap().value(QStringLiteral("name")).toString()));

    SpoutDevices spout;
    const QVariantList senders = spout.list();
    qInfo("[selftest] devlist: Spout senders: %d", int(senders.size()));
    for (const QVariant &v : senders)
        qInfo("[selftest]   spout \"%s\"", qUtf8Printable(v.toMap().value(QStringLiteral("name")).toString()));
    return 0;
}

ZM_SELF_TEST(zmRunDevListTest);
