#pragma once

#include <QByteArray>
#include <QString>

// The pairing code of a show and its show-link key. Every machine of a show types the same
// 8-character code; each derives the same 32-byte key from it and signs what it sends with
// HMAC-SHA256 under that key. Nothing secret travels. All functions are thread-safe; none throws.

// The 32 characters a code is made of: digits, then upper-case letters without I, L, O and U.
inline constexpr char pairingAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The salt of the key derivation: 17 ASCII bytes, the same on every machine that must pair.
inline constexpr char showLinkLabel[] = "ZOMO show link v1";
static_assert(sizeof showLinkLabel - 1 == 17);

// PBKDF2 rounds of one key derivation.
inline constexpr int showLinkRounds = 600000;

// The text reduced to code characters: upper case, I and L read as 1, O as 0, everything else
// outside the alphabet dropped. Never cut: the result may be shorter or longer than 8.
QString normalizePairingCode(const QString &text);

// Exactly 8 characters that normalisation leaves unchanged.
bool isValidPairingCode(const QString &text);

// "ABCD-EFGH" for an 8-character text; any other text unchanged.
QString prettyPairingCode(const QString &text);

// A fresh random code from the system's secure generator.
QString newPairingCode();

// The 32-byte show-link key of a valid code, empty for an invalid one. The last derived code is
// remembered, so only a change of code pays the derivation.
QByteArray deriveShowLinkKey(const QString &code);

// How many derivations this process has run (a cache hit runs none).
int showLinkDerivations();

// HMAC-SHA256 (32 bytes).
QByteArray hmacSha256(const QByteArray &key, const QByteArray &message);

// PBKDF2 with HMAC-SHA256: `length` bytes from the password and salt after `rounds` rounds.
// Empty when the rounds or length are not positive.
QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int rounds,
                            int length);

// Byte-for-byte equality that looks at every byte whatever it finds, so the time it takes tells
// nothing about where a forged signature goes wrong.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// Sets the process's current code (normalised; empty when invalid) and its key.
void setCurrentPairingCode(const QString &code);

// The current code and key; empty while no valid code is set.
QString currentPairingCode();
QByteArray currentShowLinkKey();

// The same as setCurrentPairingCode: the show network's code as the self-tests set it.
inline void setShowLinkCode(const QString &text)
{
    setCurrentPairingCode(text);
}
