// OSC receive-to-dispatch cost: round trips through OscServer (decode, allow list, the `message`
// signal, and an answer sent with sendMsg) against a plain QUdpSocket that echoes each datagram,
// both on the loopback interface, driven by one sender thread. Prints latency p50/p99,
// throughput, and the ratio of the per-message costs (goal: at most 1.5x the echo's).
#include "control/osccodec.h"
#include "control/oscserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

struct Figures {
    double p50Us = 0;
    double p99Us = 0;
    double perSecond = 0;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

// Runs the sender in a thread of its own while the GUI thread serves the receiver.
Figures drive(quint16 port, std::atomic<int> &senderPort, int pings, int bursts, int burst)
{
    std::vector<double> rtt;
    double perSecond = 0;
    QThread *sender = QThread::create([&] {
        QUdpSocket s;
        s.bind(QHostAddress::LocalHost, 0);
        senderPort.store(s.localPort());
        const QByteArray msg =
            encodeOscMessage(QStringLiteral("/zomo/bench"), {1, 0.5, QStringLiteral("go")});
        auto roundTrip = [&](int count) {
            for (int i = 0; i < count; ++i)
                s.writeDatagram(msg, QHostAddress::LocalHost, port);
            int got = 0;
            while (got < count && s.waitForReadyRead(2000)) {
                while (s.hasPendingDatagrams()) {
                    s.receiveDatagram();
                    ++got;
                }
            }
            return got == count;
        };
        for (int i = 0; i < 200; ++i)
            roundTrip(1);
        for (int i = 0; i < pings; ++i) {
            const auto t0 = Clock::now();
            if (!roundTrip(1))
                break;
            rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        const auto t0 = Clock::now();
        int done = 0;
        for (int b = 0; b < bursts; ++b)
            done += roundTrip(burst) ? burst : 0;
        perSecond = done / std::chrono::duration<double>(Clock::now() - t0).count();
    });
    QEventLoop loop;
    QObject::connect(sender, &QThread::finished, &loop, &QEventLoop::quit);
    sender->start();
    loop.exec();
    delete sender;
    return {percentile(rtt, 0.5), percentile(rtt, 0.99), perSecond};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pings = 5000, bursts = 400, burst = 32;

    // Baseline: none of our code, a socket that sends every datagram back.
    Figures echo;
    {
        QUdpSocket plain;
        plain.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&plain, &QUdpSocket::readyRead, &plain, [&plain] {
            while (plain.hasPendingDatagrams()) {
                const QNetworkDatagram d = plain.receiveDatagram();
                plain.writeDatagram(d.data(), d.senderAddress(), d.senderPort());
            }
        });
        std::atomic<int> senderPort{0};
        echo = drive(plain.localPort(), senderPort, pings, bursts, burst);
    }

    Figures osc;
    {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        const quint16 port = probe.localPort();
        probe.close();
        OscServer server;
        server.start(port);
        if (!server.listening()) {
            std::printf("[bench] osc: could not listen on UDP %d\n", port);
            return 1;
        }
        std::atomic<int> senderPort{0};
        server.setOutHost(QStringLiteral("127.0.0.1"));
        QObject::connect(&server, &OscServer::message, &server,
                         [&](const QString &address, const QVariantList &args) {
                             server.setOutPort(senderPort.load());
                             server.sendMsg(address, args);
                         });
        osc = drive(port, senderPort, pings, bursts, burst);
    }

    // A flood from one sender for two seconds while a 1 ms timer on the GUI thread beats: the
    // server reads bounded batches, so the beat keeps going. The same beat without a flood is the
    // baseline (the machine's own scheduling).
    auto beatGapMs = [](quint16 port, bool flood, int *dispatched) {
        OscServer server;
        if (flood) {
            server.start(port);
            QObject::connect(&server, &OscServer::message, &server,
                             [dispatched] { ++*dispatched; });
        }
        double worst = 0;
        auto last = Clock::now();
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat, &QTimer::timeout, &beat, [&] {
            const auto now = Clock::now();
            worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        std::atomic<bool> stop{false};
        QThread *sender = QThread::create([&] {
            QUdpSocket s;
            const QByteArray msg = encodeOscMessage(QStringLiteral("/zomo/flood"), {1});
            while (flood && !stop.load())
                s.writeDatagram(msg, QHostAddress::LocalHost, port);
        });
        beat.start(1);
        last = Clock::now();
        sender->start();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        stop.store(true);
        sender->wait();
        delete sender;
        return worst;
    };
    int flooded = 0;
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 floodPort = probe.localPort();
    probe.close();
    const double quietGapMs = beatGapMs(floodPort, false, &flooded);
    const double worstGapMs = beatGapMs(floodPort, true, &flooded);

    std::printf("[bench] OSC round trip: p50 %.1f us, p99 %.1f us, %.0f msg/s\n", osc.p50Us,
                osc.p99Us, osc.perSecond);
    std::printf("[bench] plain UDP echo (baseline): p50 %.1f us, p99 %.1f us, %.0f msg/s\n",
                echo.p50Us, echo.p99Us, echo.perSecond);
    const double ratioP50 = echo.p50Us > 0 ? osc.p50Us / echo.p50Us : 0;
    const double ratioP99 = echo.p99Us > 0 ? osc.p99Us / echo.p99Us : 0;
    const double ratioCost = osc.perSecond > 0 ? echo.perSecond / osc.perSecond : 0;
    std::printf("[bench] ratio OSC/echo: p50 %.2fx, p99 %.2fx, per-message cost %.2fx (goal <= "
                "1.5x) -> %s\n",
                ratioP50, ratioP99, ratioCost, ratioCost <= 1.5 ? "ok" : "OVER");
    std::printf("[bench] OSC flood for 2 s: %d messages dispatched, GUI-thread 1 ms beat worst gap "
                "%.1f ms; "
                "without a flood (baseline) %.1f ms; goal <= 10 ms -> %s\n",
                flooded, worstGapMs, quietGapMs, worstGapMs <= 10 ? "ok" : "OVER");
    return 0;
}
