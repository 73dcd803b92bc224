#pragma once

#include <QByteArray>
#include <QString>

// Pairing values of the phone remote: the PIN, the token and its hash, the challenge and the
// proof. The phone page computes the same proof with the same label.

constexpr char kRemoteProofLabel[] = "zomo-remote1";
constexpr int kRemoteWrongPinLimit = 5;
constexpr qint64 kRemoteLockMs = 60000;

// Random bytes from the system's secure generator, written as lower-case hex.
QByteArray randomHex(int bytes);
// Six decimal digits from one 32-bit random value.
QString pinFromRandom(quint32 r);
QString drawPin();
// SHA-256 of the token's hex text, as lower-case hex.
QByteArray tokenHash(const QByteArray &tokenHex);
// HMAC-SHA-256 keyed by the token hash over the label and the challenge, lower-case hex.
QByteArray proofMac(const QByteArray &tokenHashHex, const QByteArray &challenge);
// Equal without an early exit.
bool sameBytes(const QByteArray &a, const QByteArray &b);
// Whole seconds left of a lockout, any part of a second counting as one.
qint64 lockWaitSeconds(qint64 endMs, qint64 nowMs);
