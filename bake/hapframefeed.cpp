#include "bake/hapframefeed.h"

#include "media/avhandles.h"
#include "media/frameconverter.h"

#include <QDebug>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{

constexpr size_t queueLimit = 4;

class DecodeFeed final : public HapFrameFeed
{
public:
    ~DecodeFeed() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_room.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool open(const QByteArray &path)
    {
        AVFormatContext *raw = nullptr;
        if (avformat_open_input(&raw, path.constData(), nullptr, nullptr) < 0)
            return false;
        m_input.reset(raw);
        if (avformat_find_stream_info(m_input.get(), nullptr) < 0)
            return false;
        m_stream = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_stream < 0)
            return false;
        const AVStream *stream = m_input->streams[m_stream];
        const AVCodecParameters *par = stream->codecpar;
        if (par->color_space != AVCOL_SPC_YCGCO)
            return false;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return false;
        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), par) < 0 ||
            avcodec_open2(m_decoder.get(), codec, nullptr) < 0)
            return false;
        width = par->width;
        height = par->height;
        if (width <= 0 || height <= 0)
            return false;
        AVRational fr = stream->avg_frame_rate;
        if (fr.num < 1)
            fr = stream->r_frame_rate;
        if (fr.num <= 0 || fr.den <= 0)
            return false;
        rate = QStringLiteral("%1/%2").arg(fr.num).arg(fr.den);
        m_thread = std::thread([this] { decodeLoop(); });
        return true;
    }

    FeedStep nextFrame(QByteArray &frame) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) {
            frame = std::move(m_queue.front());
            m_queue.pop_front();
            m_room.notify_all();
            return FrameReady;
        }
        if (!m_error.isEmpty())
            return FeedFailed;
        return m_finished ? EndOfStream : NoFrameYet;
    }

    QString errorText() const override
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    // False when the thread is to stop (asked to, or a frame could not be converted).
    bool drain(AVFrame *frame, FrameConverter &converter, QString &error)
    {
        const qsizetype frameBytes = qsizetype(width) * height * 4;
        while (avcodec_receive_frame(m_decoder.get(), frame) == 0) {
            QByteArray rgba(frameBytes + 64, '\0');
            const bool converted = converter.convert(frame, width, height, FrameConverter::kPoint,
                                                     reinterpret_cast<uint8_t *>(rgba.data()));
            av_frame_unref(frame);
            if (!converted) {
                error = QStringLiteral("a frame could not be converted");
                return false;
            }
            rgba.truncate(frameBytes);
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] { return m_stop || m_queue.size() < queueLimit; });
            if (m_stop)
                return false;
            m_queue.push_back(std::move(rgba));
        }
        return true;
    }

    void decodeLoop()
    {
        av::FramePtr frame(av_frame_alloc());
        av::PacketPtr packet(av_packet_alloc());
        FrameConverter converter;
        QString error;
        bool going = frame && packet;
        while (going) {
            if (av_read_frame(m_input.get(), packet.get()) < 0) {
                avcodec_send_packet(m_decoder.get(), nullptr);
                drain(frame.get(), converter, error);
                break;
            }
            if (packet->stream_index == m_stream &&
                avcodec_send_packet(m_decoder.get(), packet.get()) == 0)
                going = drain(frame.get(), converter, error);
            av_packet_unref(packet.get());
        }
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_finished = true;
    }

    av::FormatPtr m_input;
    av::CodecPtr m_decoder;
    int m_stream = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<QByteArray> m_queue;
    bool m_finished = false;
    bool m_stop = false;
    QString m_error;
};

} // namespace

HapFeedFactory &hapFeedFactory()
{
    static HapFeedFactory factory;
    return factory;
}

std::unique_ptr<HapFrameFeed> makeDecodeFeed(const QString &path)
{
    auto feed = std::make_unique<DecodeFeed>();
    if (!feed->open(path.toUtf8()))
        return nullptr;
    qInfo("[hap] %s: YCgCo source - ZOMO decodes it and feeds ffmpeg RGBA %dx%d @ %s",
          qUtf8Printable(path), feed->width, feed->height, qUtf8Printable(feed->rate));
    return feed;
}

void zmInstallHapFeed()
{
    hapFeedFactory() = &makeDecodeFeed;
}
