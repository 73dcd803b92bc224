#include "mediatesthelpers.h"
#include "testclips.h"

#include "media/mediainput.h"
#include "media/videodecoder.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// How a media reference is made for one row: the file the test writes (none for a reference that
// is not a file at all) and the reference handed on. "{port}" stands for the listener's port,
// "{clip}" for the test clip's path.
struct ReferenceCase {
    const char *what;
    const char *fileName; // written into the test folder; nullptr: nothing written
    const char *content;  // the file's text, or the reference itself when no file is written
    bool opens;
};

const ReferenceCase referenceCases[] = {
    {"a plain local file", nullptr, "{clip}", true},
    {"a local HLS playlist whose segment is on a loopback socket", "show.m3u8",
     "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n"
     "http://127.0.0.1:{port}/segment.ts\n#EXT-X-ENDLIST\n",
     false},
    {"a local HLS playlist naming a tcp: segment", "raw.m3u8",
     "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\ntcp://127.0.0.1:{port}\n#EXT-X-ENDLIST\n",
     false},
    {"a concat list naming an http:// URL", "remote.ffconcat",
     "ffconcat version 1.0\nfile 'http://127.0.0.1:{port}/clip.mp4'\n", false},
    {"a concat list naming a clip beside it", "local.ffconcat",
     "ffconcat version 1.0\nfile 'clip.mp4'\n", true},
    {"a reference that is an http:// URL", nullptr, "http://127.0.0.1:{port}/clip.mp4", false},
    {"a reference that is a tcp: URL", nullptr, "tcp://127.0.0.1:{port}", false},
    {"a reference that uses the concat: protocol", nullptr, "concat:{clip}|{clip}", false},
};

class MediaInputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TestClips>();
        if (s_dir->ok())
            s_clip = s_dir->numbered(QStringLiteral("clip.mp4"), 0.4, TestClips::losslessH264());
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        if (!s_dir->ok())
            GTEST_SKIP() << "the ffmpeg program is not on PATH";
        ASSERT_FALSE(s_clip.isEmpty());
    }

    // The reference of a row, with its file written when it has one.
    static QString referenceFor(const ReferenceCase &row, const QTcpServer &listener)
    {
        const QString text =
            QString::fromUtf8(row.content)
                .replace(QLatin1String("{port}"), QString::number(listener.serverPort()))
                .replace(QLatin1String("{clip}"), s_clip);
        if (!row.fileName)
            return text;
        EXPECT_TRUE(s_dir->write(QString::fromUtf8(row.fileName), text.toUtf8()));
        return s_dir->path(QString::fromUtf8(row.fileName));
    }

    static inline std::unique_ptr<TestClips> s_dir;
    static inline QString s_clip;
};

// A loopback socket that no media open may reach; one per row, so a row that reaches it does not
// spill into the next.
class Listener
{
public:
    Listener() { EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0)); }
    const QTcpServer &server() const { return m_server; }
    // True when something connected; looks without waiting.
    bool wasReached()
    {
        return m_server.hasPendingConnections() || m_server.waitForNewConnection(0);
    }

private:
    QTcpServer m_server;
};

} // namespace

TEST_F(MediaInputTest, OnlyLocalFilesOpen)
{
    for (const ReferenceCase &row : referenceCases) {
        Listener listener;
        const QString reference = referenceFor(row, listener.server());
        int error = 1;
        const av::FormatPtr format =
            openMediaInput(reference.toUtf8(), {}, FileNamePattern::Literal, &error);
        EXPECT_EQ(bool(format), row.opens) << row.what;
        EXPECT_EQ(error == 0, row.opens) << row.what;
        if (format) {
            EXPECT_GE(avformat_find_stream_info(format.get(), nullptr), 0) << row.what;
        }
        EXPECT_FALSE(listener.wasReached()) << row.what;
    }
}

TEST_F(MediaInputTest, DecoderPlaysLocalFilesAndTakesOtherReferencesOffline)
{
    for (const ReferenceCase &row : referenceCases) {
        Listener listener;
        const QString reference = referenceFor(row, listener.server());
        LogCapture log;
        auto decoder = std::make_unique<VideoDecoder>();
        decoder->setPaused(true);
        decoder->setTime(0.0);
        decoder->open(reference);
        int w = 0, h = 0, seq = 0;
        // A decoder that reached the socket would wait there for an answer, so reaching it ends
        // the wait as well.
        ASSERT_TRUE(waitUntil([&] {
            return decoder->isOffline() || decoder->frameInfoAt(0.0, w, h, seq) ||
                   listener.wasReached();
        })) << row.what;
        EXPECT_FALSE(listener.wasReached()) << row.what;
        EXPECT_EQ(decoder->isOffline(), !row.opens) << row.what;
        const QString openFailure = QStringLiteral("[dec] cannot open %1 (").arg(reference);
        int failureLines = 0;
        for (const QString &line : log.lines()) {
            if (line.startsWith(openFailure) &&
                line.endsWith(QLatin1String(") - the layer goes MEDIA OFFLINE")))
                ++failureLines;
        }
        EXPECT_EQ(failureLines, row.opens ? 0 : 1) << row.what << "\n"
                                                   << log.lines().join(u'\n').toStdString();
        decoder.reset();
        EXPECT_FALSE(listener.wasReached()) << row.what;
    }
}
