#include "services/secretbox.h"

#include "platform/base/uniquefd.h"
#include "services/userdatadir.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr char protectedPrefix[] = "dpapi:";
constexpr qsizetype prefixLength = 6;
constexpr char blobMagic[] = "ZMS1";
constexpr qsizetype magicLength = 4;
constexpr size_t keyBytes = crypto_secretbox_KEYBYTES;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Key bytes on the stack, wiped when they go out of scope.
struct KeyBuffer {
    unsigned char bytes[keyBytes];
    ~KeyBuffer() { sodium_memzero(bytes, sizeof bytes); }
};

int readExactly(int fd, unsigned char *out, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EINVAL;
        got += size_t(n);
    }
    return 0;
}

int writeExactly(int fd, const unsigned char *in, size_t size)
{
    size_t put = 0;
    while (put < size) {
        const ssize_t n = ::write(fd, in + put, size - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        put += size_t(n);
    }
    return 0;
}

} // namespace

QString SecretBox::defaultKeyPath()
{
    return userDataDir() + QStringLiteral("/zomo-secret.key");
}

SecretBox::SecretBox(QString keyPath) : m_keyPath(std::move(keyPath)) {}

int SecretBox::loadKey(unsigned char *key, bool create) const
{
    const QByteArray path = QFile::encodeName(m_keyPath);
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid() && errno == ENOENT && create) {
        // The key is born private: made under a temporary name with mode 0600 from the first
        // byte, then linked into place, which fails rather than replace a key another process
        // made meanwhile (its key is then the one to use).
        const QByteArray temp = path + ".tmp" + QByteArray::number(quint64(::getpid())) + '.' +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        UniqueFd out(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out.isValid())
            return errno;
        KeyBuffer fresh;
        randombytes_buf(fresh.bytes, keyBytes);
        int err = writeExactly(out.get(), fresh.bytes, keyBytes);
        if (!err && ::fsync(out.get()) != 0)
            err = errno;
        if (!out.close() && !err)
            err = errno;
        if (!err && ::link(temp.constData(), path.constData()) != 0 && errno != EEXIST)
            err = errno;
        ::unlink(temp.constData());
        if (err)
            return err;
        fd.reset(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd.isValid())
        return errno;
    struct stat st {
    };
    int err = 0;
    if (::fstat(fd.get(), &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) || st.st_size != off_t(keyBytes))
        err = EINVAL;
    else
        err = readExactly(fd.get(), key, keyBytes);
    return err;
}

QString SecretBox::protect(const QString &plain) const
{
    if (plain.isEmpty() || plain.startsWith(QLatin1String(protectedPrefix)))
        return plain;
    KeyBuffer key;
    int err = sodiumReady() ? loadKey(key.bytes, true) : ENOSYS;
    if (err) {
        qWarning("[cfg] a secret cannot be protected (error %lu) - it is not kept in the settings",
                 static_cast<unsigned long>(err));
        return QString();
    }
    const QByteArray message = plain.toUtf8();
    QByteArray blob(magicLength + qsizetype(crypto_secretbox_NONCEBYTES) +
                        qsizetype(crypto_secretbox_MACBYTES) + message.size(),
                    Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    memcpy(out, blobMagic, magicLength);
    unsigned char *nonce = out + magicLength;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          quint64(message.size()), nonce, key.bytes);
    return QLatin1String(protectedPrefix) + QString::fromLatin1(blob.toBase64());
}

QString SecretBox::reveal(const QString &stored) const
{
    if (!stored.startsWith(QLatin1String(protectedPrefix)))
        return stored;
    const QByteArray blob = QByteArray::fromBase64(stored.mid(prefixLength).toLatin1());
    if (blob.isEmpty())
        return QString();

    int err = 0;
    const qsizetype header = magicLength + qsizetype(crypto_secretbox_NONCEBYTES);
    if (blob.size() < header + qsizetype(crypto_secretbox_MACBYTES) ||
        !blob.startsWith(QByteArray::fromRawData(blobMagic, magicLength)))
        err = EINVAL;
    KeyBuffer key;
    if (!err)
        err = sodiumReady() ? loadKey(key.bytes, false) : ENOSYS;
    QByteArray message;
    if (!err) {
        const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
        const qsizetype sealed = blob.size() - header;
        message.resize(sealed - qsizetype(crypto_secretbox_MACBYTES));
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                       in + header, quint64(sealed), in + magicLength,
                                       key.bytes) != 0)
            err = EBADMSG;
    }
    if (err) {
        qWarning("[cfg] a stored secret cannot be decrypted on this account (error %lu) - "
                 "re-enter it in SETUP",
                 static_cast<unsigned long>(err));
        return QString();
    }
    const QString secret = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return secret;
}
