#include "net/pairingcode.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <sodium.h>

#include <cstring>

namespace
{

constexpr int codeLength = 8;
constexpr int keyLength = 32;
constexpr int hmacLength = crypto_auth_hmacsha256_BYTES;

struct PairingStore {
    QMutex mutex;
    QString currentCode;
    QByteArray currentKey;
    QString cachedCode;
    QByteArray cachedKey;
    int derivations = 0;
};

PairingStore &store()
{
    static PairingStore s;
    return s;
}

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

} // namespace

QString normalizePairingCode(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toUpper()) {
        char16_t u = c.unicode();
        if (u == u'I' || u == u'L')
            u = u'1';
        else if (u == u'O')
            u = u'0';
        if (u == 0 || u >= 128)
            continue;
        if (std::strchr(pairingAlphabet, char(u)) != nullptr)
            out.append(QChar(u));
    }
    return out;
}

bool isValidPairingCode(const QString &text)
{
    return text.size() == codeLength && normalizePairingCode(text) == text;
}

QString prettyPairingCode(const QString &text)
{
    if (text.size() != codeLength)
        return text;
    return text.left(4) + QLatin1Char('-') + text.right(4);
}

QString newPairingCode()
{
    QString code;
    code.reserve(codeLength);
    for (int i = 0; i < codeLength; ++i)
        code.append(QLatin1Char(pairingAlphabet[QRandomGenerator::system()->generate() >> 27]));
    return code;
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    if (!sodiumReady())
        return {};
    QByteArray mac(hmacLength, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, bytes(key), size_t(key.size()));
    crypto_auth_hmacsha256_update(&state, bytes(message), size_t(message.size()));
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(mac.data()));
    sodium_memzero(&state, sizeof state);
    return mac;
}

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int rounds,
                            int length)
{
    if (rounds <= 0 || length <= 0 || !sodiumReady())
        return {};
    // The password-keyed state is set up once; every round starts from a copy of it.
    crypto_auth_hmacsha256_state keyed;
    crypto_auth_hmacsha256_init(&keyed, bytes(password), size_t(password.size()));
    QByteArray out;
    out.reserve(length);
    unsigned char u[hmacLength];
    unsigned char t[hmacLength];
    for (quint32 block = 1; out.size() < length; ++block) {
        const unsigned char index[4] = {
            static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
            static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        crypto_auth_hmacsha256_state state = keyed;
        crypto_auth_hmacsha256_update(&state, bytes(salt), size_t(salt.size()));
        crypto_auth_hmacsha256_update(&state, index, sizeof index);
        crypto_auth_hmacsha256_final(&state, u);
        std::memcpy(t, u, sizeof t);
        for (int r = 1; r < rounds; ++r) {
            state = keyed;
            crypto_auth_hmacsha256_update(&state, u, sizeof u);
            crypto_auth_hmacsha256_final(&state, u);
            for (int i = 0; i < hmacLength; ++i)
                t[i] ^= u[i];
        }
        out.append(reinterpret_cast<const char *>(t),
                   qMin<qsizetype>(hmacLength, length - out.size()));
        sodium_memzero(&state, sizeof state);
    }
    sodium_memzero(&keyed, sizeof keyed);
    sodium_memzero(u, sizeof u);
    sodium_memzero(t, sizeof t);
    return out;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char acc = 0;
    const volatile char *pa = a.constData();
    const volatile char *pb = b.constData();
    for (qsizetype i = 0; i < a.size(); ++i)
        acc |= static_cast<unsigned char>(pa[i] ^ pb[i]);
    return acc == 0;
}

QByteArray deriveShowLinkKey(const QString &code)
{
    if (!isValidPairingCode(code))
        return {};
    PairingStore &s = store();
    {
        QMutexLocker lock(&s.mutex);
        if (s.cachedCode == code && !s.cachedKey.isEmpty())
            return s.cachedKey;
    }
    const QByteArray key =
        pbkdf2HmacSha256(code.toLatin1(), QByteArray(showLinkLabel, sizeof showLinkLabel - 1),
                         showLinkRounds, keyLength);
    QMutexLocker lock(&s.mutex);
    ++s.derivations;
    if (key.size() != keyLength)
        return {};
    s.cachedCode = code;
    s.cachedKey = key;
    return key;
}

void setCurrentPairingCode(const QString &code)
{
    const QString normal = normalizePairingCode(code);
    const bool valid = isValidPairingCode(normal);
    const QByteArray key = valid ? deriveShowLinkKey(normal) : QByteArray();
    PairingStore &s = store();
    QMutexLocker lock(&s.mutex);
    s.currentCode = valid && !key.isEmpty() ? normal : QString();
    s.currentKey = key;
}

int showLinkDerivations()
{
    PairingStore &s = store();
    QMutexLocker lock(&s.mutex);
    return s.derivations;
}

QString currentPairingCode()
{
    PairingStore &s = store();
    QMutexLocker lock(&s.mutex);
    return s.currentCode;
}

QByteArray currentShowLinkKey()
{
    PairingStore &s = store();
    QMutexLocker lock(&s.mutex);
    return s.currentKey;
}
