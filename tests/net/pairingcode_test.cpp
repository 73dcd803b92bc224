#include "net/pairingcode.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>

#include <gtest/gtest.h>

namespace
{

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

struct NormalCase {
    const char *typed;
    const char *normal;
    bool validAsTyped;
};

class PairingNormalTable : public ::testing::TestWithParam<NormalCase>
{
};

TEST_P(PairingNormalTable, ReducesTypedTextToTheCode)
{
    const NormalCase &c = GetParam();
    const QString typed = QString::fromUtf8(c.typed);
    EXPECT_EQ(normalizePairingCode(typed), QString::fromUtf8(c.normal)) << c.typed;
    EXPECT_EQ(isValidPairingCode(typed), c.validAsTyped) << c.typed;
    EXPECT_EQ(deriveShowLinkKey(typed).isEmpty(), !c.validAsTyped) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(Typed, PairingNormalTable,
                         ::testing::Values(NormalCase{"", "", false},
                                           NormalCase{"1234", "1234", false},
                                           NormalCase{"7K3M9PQX", "7K3M9PQX", true},
                                           // Lower case, a space or a hyphen between the groups.
                                           NormalCase{"7k3m 9pqx", "7K3M9PQX", false},
                                           NormalCase{"7k3m-9pqx", "7K3M9PQX", false},
                                           NormalCase{"7K3M-9PQX", "7K3M9PQX", false},
                                           // I and L read as 1, O as 0, in either case.
                                           NormalCase{"iIlLoO23", "11110023", false},
                                           // U is dropped, so one U leaves 7 characters.
                                           NormalCase{"7K3MU9PQ", "7K3M9PQ", false},
                                           NormalCase{"7K3M9PQXY", "7K3M9PQXY", false},
                                           NormalCase{"7K3M\xC3\x9C"
                                                      "9PQX",
                                                      "7K3M9PQX", false},
                                           NormalCase{"#7K3M.9PQX!", "7K3M9PQX", false}));

TEST(PairingCode, GroupedFormTypedBackGivesTheCode)
{
    EXPECT_EQ(prettyPairingCode(QStringLiteral("7K3M9PQX")), QStringLiteral("7K3M-9PQX"));
    EXPECT_EQ(normalizePairingCode(prettyPairingCode(QStringLiteral("7K3M9PQX"))),
              QStringLiteral("7K3M9PQX"));
    EXPECT_EQ(prettyPairingCode(QString()), QString());
    EXPECT_EQ(prettyPairingCode(QStringLiteral("7K3M9PQ")), QStringLiteral("7K3M9PQ"));
    EXPECT_EQ(prettyPairingCode(QStringLiteral("7K3M9PQXY")), QStringLiteral("7K3M9PQXY"));
}

TEST(PairingCode, NewCodesAreValidAndUseTheWholeAlphabet)
{
    QSet<QChar> seen;
    for (int i = 0; i < 400; ++i) {
        const QString code = newPairingCode();
        ASSERT_TRUE(isValidPairingCode(code)) << code.toStdString();
        for (const QChar c : code)
            seen.insert(c);
    }
    // 3200 draws over 32 characters: missing one has a chance of about 1e-42.
    EXPECT_EQ(seen.size(), 32);
}

TEST(PairingCode, HmacMatchesTheStandardVectors)
{
    // RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
    EXPECT_EQ(hmacSha256(QByteArray(20, '\x0b'), "Hi There").toHex(),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmacSha256(QByteArray(131, '\xaa'),
                         "Test Using Larger Than Block-Size Key - Hash Key First")
                  .toHex(),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(PairingCode, Pbkdf2MatchesTheScryptPaperVectors)
{
    EXPECT_EQ(pbkdf2HmacSha256("passwd", "salt", 1, 64),
              hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                  "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    EXPECT_EQ(pbkdf2HmacSha256("Password", "NaCl", 80000, 64),
              hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                  "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
    EXPECT_TRUE(pbkdf2HmacSha256("p", "s", 0, 32).isEmpty());
    EXPECT_TRUE(pbkdf2HmacSha256("p", "s", 1, 0).isEmpty());
}

TEST(PairingCode, Pbkdf2AgreesWithQt)
{
    // Lengths that end inside a block, at a block's end and past it; passwords longer than a
    // hash block are hashed first.
    const struct {
        QByteArray password;
        QByteArray salt;
        int rounds;
        int length;
    } cases[] = {{"7K3M9PQX", showLinkLabel, 3, 31},
                 {QByteArray(100, 'p'), "salt", 7, 32},
                 {"", "", 2, 33},
                 {"code", QByteArray(200, 's'), 1000, 96}};
    for (const auto &c : cases)
        EXPECT_EQ(pbkdf2HmacSha256(c.password, c.salt, c.rounds, c.length),
                  QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, c.password, c.salt,
                                                     c.rounds, quint64(c.length)))
            << c.rounds << " rounds, " << c.length << " bytes";
}

TEST(PairingCode, ShowLinkKeyIsTheFullDerivationAndIsRemembered)
{
    const QString code = QStringLiteral("H4RD9W2N");
    const int before = showLinkDerivations();
    const QByteArray key = deriveShowLinkKey(code);
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(showLinkDerivations(), before + 1);
    EXPECT_EQ(key, QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "H4RD9W2N",
                                                      QByteArray(showLinkLabel, 17), 600000, 32));
    EXPECT_EQ(deriveShowLinkKey(code), key);
    EXPECT_EQ(showLinkDerivations(), before + 1);
    EXPECT_NE(deriveShowLinkKey(QStringLiteral("H4RD9W2P")), key);
    EXPECT_EQ(showLinkDerivations(), before + 2);
    // An invalid code derives nothing and leaves the remembered one alone.
    EXPECT_TRUE(deriveShowLinkKey(QStringLiteral("h4rd9w2n")).isEmpty());
    EXPECT_EQ(deriveShowLinkKey(QStringLiteral("H4RD9W2P")).size(), 32);
    EXPECT_EQ(showLinkDerivations(), before + 2);
}

TEST(PairingCode, ConstantTimeEquals)
{
    EXPECT_TRUE(constantTimeEquals(QByteArray(), QByteArray()));
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(constantTimeEquals("abcd", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("xbc", "abc"));
    EXPECT_FALSE(constantTimeEquals(QByteArray(1, '\0'), QByteArray()));
}

TEST(PairingCode, CurrentCodeFollowsTheLastSet)
{
    setCurrentPairingCode(QStringLiteral("h4rd-9w2n"));
    EXPECT_EQ(currentPairingCode(), QStringLiteral("H4RD9W2N"));
    EXPECT_EQ(currentShowLinkKey(), deriveShowLinkKey(QStringLiteral("H4RD9W2N")));
    setCurrentPairingCode(QStringLiteral("1234"));
    EXPECT_TRUE(currentPairingCode().isEmpty());
    EXPECT_TRUE(currentShowLinkKey().isEmpty());
    setCurrentPairingCode(QString());
    EXPECT_TRUE(currentShowLinkKey().isEmpty());
}

} // namespace
