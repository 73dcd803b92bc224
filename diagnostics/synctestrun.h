#pragma once

#include <QByteArray>
#include <QString>

class QTcpSocket;
class SyncTransfer;

// The show-transfer self-test: one receiver and one sender in this process, talking over the
// loop-back interface as two machines would. The run's groups share this state; each group
// logs one detail line and sets its flag, and the frame writes the summary and the verdict.
namespace synctest
{

inline constexpr int receiverPort = 7701;
inline constexpr int fakeReceiverPort = 7799;
inline constexpr const char *firstCode = "W3HBZN6T";
// Any complete code that differs from the first.
inline constexpr const char *secondCode = "Q4RT7VXZ";

// Makes the file's folder with its parents and writes the bytes, truncating; false when the
// file cannot be opened.
bool writeTestFile(const QString &path, const QByteArray &bytes);
// 0 when the file does not exist.
qint64 fileSizeOf(const QString &path);
// Runs the event loop in slices of `sliceMs` until done holds or more than `limitMs` passed.
void waitSliced(const bool &done, int sliceMs = 50, int limitMs = 14999);

// The transfer frame as the fake receiver and the probes speak it: 4 tag letters, a big-endian
// 32-bit length, the payload. Blocking waits on the calling thread.
void writeTestFrame(QTcpSocket &socket, const QByteArray &tag, const QByteArray &payload);
// The tag of the next frame, empty when none came within the limit.
QByteArray readTestFrame(QTcpSocket &socket, int limitMs, QByteArray *payload = nullptr);

struct Run {
    QString a;    // the sender's temporary folder
    QString b;    // the receiver's base folder
    QString show; // S: the show folder pushed
    QString rd;   // RD: the receiver's copy of it
    SyncTransfer &receiver;
    SyncTransfer &sender;
    QString lastMessage;
    double mbBehind = -1.0;
    double mbShow = -1.0;

    // T pushes S as "TestShow" to 127.0.0.1:7701; true when it finished and succeeded.
    bool pushAndWait(const QString &mode);
    // T checks S against 127.0.0.1:7701: files behind, -1 for a failed check, -2 for none.
    int checkAndWait();
};

// The later groups; each logs its detail line and returns its flag.
bool runExtraFiles(Run &run);
bool runSkipList(Run &run);
bool runPlayingFile(Run &run);
bool runShowNameDots(Run &run);

struct AttackFlags {
    bool oldNotHelo = false;
    bool newNotHelo = false;
    bool weakRefused = false;
    bool silentOk = false;
    bool probeOk = false;
};
// The fake receiver in both protocols, the weak code, the silent connection and the probes
// from 127.0.0.2; ends with the receiver stopped.
AttackFlags runPairingAttacks(Run &run);

} // namespace synctest
