#include "fileiotestsupport.h"

#include "services/fileio.h"
#include "services/secretbox.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace fileiotest;

namespace
{

const QString undecryptable = QStringLiteral(
    "[cfg] a stored secret cannot be decrypted on this account (error %1) - re-enter it in SETUP");

class SecretTest : public ::testing::Test
{
protected:
    QString keyPath(const char *name = "secret.key") const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(SecretTest, EverySecretComesBackAndTheStoredFormDoesNotShowIt)
{
    const SecretBox box(keyPath());
    const QString secrets[] = {"sk-live-1234567890",
                               QStringLiteral("P\u00e4ssw\u00f6rd \u5bc6\u7801 \U0001F511"),
                               QString(300, QLatin1Char('z')), " "};
    for (const QString &secret : secrets) {
        LogCapture log;
        const QString stored = box.protect(secret);
        EXPECT_TRUE(stored.startsWith("dpapi:"));
        EXPECT_FALSE(stored.contains(secret.trimmed().isEmpty() ? "\x01" : secret));
        EXPECT_EQ(box.reveal(stored), secret);
        EXPECT_TRUE(LogCapture::lines().isEmpty());
    }

    // The blob carries a random nonce: two protections differ, both open.
    const QString a = box.protect("same");
    const QString b = box.protect("same");
    EXPECT_NE(a, b);
    EXPECT_EQ(box.reveal(a), "same");
    EXPECT_EQ(box.reveal(b), "same");
}

TEST_F(SecretTest, EmptyPlainAndAlreadyProtectedValuesPassUnchanged)
{
    const SecretBox box(keyPath());
    LogCapture log;
    EXPECT_EQ(box.protect(QString()), QString());
    EXPECT_EQ(box.protect("dpapi:anything"), "dpapi:anything");
    EXPECT_EQ(box.reveal("typed by hand"), "typed by hand");
    EXPECT_EQ(box.reveal("DPAPI:abc"), "DPAPI:abc");
    EXPECT_EQ(box.reveal(QString()), QString());
    EXPECT_EQ(box.reveal("dpapi:"), QString());
    EXPECT_EQ(box.reveal("dpapi:!!!"), QString()); // nothing of the Base64 alphabet: no blob
    EXPECT_TRUE(LogCapture::lines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(keyPath())) << "no key is made for nothing to seal";
}

TEST_F(SecretTest, TheKeyIsPrivateToTheAccountFromItsFirstByte)
{
    const mode_t oldMask = ::umask(0);
    const QString stored = SecretBox(keyPath()).protect("x");
    ::umask(oldMask);
    ASSERT_FALSE(stored.isEmpty());

    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"secret.key"});
}

TEST_F(SecretTest, ValuesThatThisKeyCannotOpenGiveNothingAndOneWarningWithoutTheSecret)
{
    const QString secret = "pairing-code-4711";
    const QString stored = SecretBox(keyPath("mine.key")).protect(secret);
    ASSERT_FALSE(stored.isEmpty());
    QString tampered = stored;
    const qsizetype middle = tampered.size() / 2; // a character that carries six data bits
    tampered[middle] = tampered.at(middle) == 'A' ? 'B' : 'A';

    const struct {
        const char *name;
        QString keyFile;
        QString stored;
        int error;
    } rows[] = {
        {"another account's key", keyPath("other.key"), stored, EBADMSG},
        {"a damaged value", keyPath("mine.key"), tampered, EBADMSG},
        {"a value too short to be a blob", keyPath("mine.key"), "dpapi:QUJD", EINVAL},
        {"no key at all", keyPath("never.key"), stored, ENOENT},
    };
    // The other account has a key of its own.
    ASSERT_FALSE(SecretBox(keyPath("other.key")).protect("theirs").isEmpty());

    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        EXPECT_EQ(SecretBox(row.keyFile).reveal(row.stored), QString());
        EXPECT_EQ(LogCapture::warnings(), QStringList{undecryptable.arg(row.error)});
        EXPECT_FALSE(LogCapture::lines().join('\n').contains(secret));
    }
    EXPECT_FALSE(QFileInfo::exists(keyPath("never.key"))) << "revealing never makes a key";
}

TEST_F(SecretTest, ASecretIsNotKeptWhenNoKeyCanBeMade)
{
    LogCapture log;
    EXPECT_EQ(SecretBox(m_dir.filePath("no/such/folder/secret.key")).protect("token-abc"),
              QString());
    ASSERT_EQ(LogCapture::warnings().size(), 1);
    EXPECT_TRUE(LogCapture::warnings().first().startsWith("[cfg] "));
    EXPECT_FALSE(LogCapture::lines().join('\n').contains("token-abc"));
}

TEST(SecretSurfaceTest, FileIoProtectsWithTheKeyOfTheDataFolder)
{
    FileIO io;
    const QString stored = io.protectSecret(QStringLiteral("tool-token \u00df"));
    ASSERT_TRUE(stored.startsWith("dpapi:"));
    EXPECT_EQ(io.revealSecret(stored), QStringLiteral("tool-token \u00df"));
    EXPECT_EQ(io.revealSecret("plain"), "plain");
    EXPECT_TRUE(QFileInfo(SecretBox::defaultKeyPath()).isFile());
}

} // namespace
