#include "platform/capture/v4l2captureapi.h"


#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr uint32_t kRgb24 = 0xE436EB7D;
constexpr uint32_t kRgb32 = 0xE436EB7E;
constexpr uint32_t kArgb32 = 0x773C9AC0;

// A device opened through libv4l2, closed once.
class V4l2Fd
{
public:
    explicit V4l2Fd(int fd) : m_fd(fd) {}
    ~V4l2Fd()
    {
        if (m_fd >= 0)
            v4l2_close(m_fd);
    }
    V4l2Fd(const V4l2Fd &) = delete;
    V4l2Fd &operator=(const V4l2Fd &) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

int xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = v4l2_ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// The subtype the rest of the program knows the pixel format by.
uint32_t subtypeOf(uint32_t pixelformat)
{
    switch (pixelformat) {
    case V4L2_PIX_FMT_BGR24:
        return kRgb24;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
        return kRgb32;
    case V4L2_PIX_FMT_ABGR32:
        return kArgb32;
    case V4L2_PIX_FMT_YUYV:
        return v4l2_fourcc('Y', 'U', 'Y', '2');
    default:
        return pixelformat;
    }
}

int bitsOf(uint32_t pixelformat)
{
    switch (pixelformat) {
    case V4L2_PIX_FMT_BGR24:
        return 24;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
        return 32;
    default:
        return 16;
    }
}

uint32_t controlId(CaptureControl control, bool automatic)
{
    switch (control) {
    case CaptureControl::Exposure:
        return automatic ? V4L2_CID_EXPOSURE_AUTO : V4L2_CID_EXPOSURE_ABSOLUTE;
    case CaptureControl::Gain:
        return automatic ? V4L2_CID_AUTOGAIN : V4L2_CID_GAIN;
    case CaptureControl::WhiteBalance:
        return automatic ? V4L2_CID_AUTO_WHITE_BALANCE : V4L2_CID_WHITE_BALANCE_TEMPERATURE;
    }
    return 0;
}

bool captureCapable(int fd, QString &card)
{
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0)
        return false;
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    card = QString::fromUtf8(reinterpret_cast<const char *>(cap.card)).trimmed();
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

class V4l2Device : public CaptureDevice
{
public:
    explicit V4l2Device(std::unique_ptr<V4l2Fd> fd)
        : m_fd(std::move(fd))
    {
    }

    bool connect(int attempt, CaptureConnection &out, int &error) override
    {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd->get(), VIDIOC_G_FMT, &fmt) < 0) {
            error = errno;
            return false;
        }
        if (attempt > 0) {
            const uint32_t wanted = attempt == 2 ? V4L2_PIX_FMT_BGR32
                                    : attempt == 3 ? V4L2_PIX_FMT_YUYV
                                                   : V4L2_PIX_FMT_BGR24;
            fmt.fmt.pix.pixelformat = wanted;
            fmt.fmt.pix.bytesperline = 0;
            if (xioctl(m_fd->get(), VIDIOC_S_FMT, &fmt) < 0) {
                error = errno;
                return false;
            }
            if (fmt.fmt.pix.pixelformat != wanted) {
                error = EINVAL;
                return false;
            }
        }
        out.subtype = subtypeOf(fmt.fmt.pix.pixelformat);
        out.width = int(fmt.fmt.pix.width);
        out.height = -int(fmt.fmt.pix.height);
        out.bitsPerPixel = bitsOf(fmt.fmt.pix.pixelformat);
        out.stride = int(fmt.fmt.pix.bytesperline);
        m_sampleBytes = fmt.fmt.pix.sizeimage;
        return true;
    }

    bool run() override { return true; }
    void stop() override {}

    bool readSample(QByteArray &sample, int timeoutMs) override
    {
        pollfd p{m_fd->get(), POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        sample.resize(qsizetype(m_sampleBytes ? m_sampleBytes : 1 << 20));
        const ssize_t n = v4l2_read(m_fd->get(), sample.data(), size_t(sample.size()));
        if (n <= 0)
            return false;
        sample.resize(qsizetype(n));
        return true;
    }

    bool getControl(CaptureControl control, long &value, long &flags) override
    {
        v4l2_control c{controlId(control, false), 0};
        if (xioctl(m_fd->get(), VIDIOC_G_CTRL, &c) < 0)
            return false;
        value = c.value;
        v4l2_control a{controlId(control, true), 0};
        const bool automatic = xioctl(m_fd->get(), VIDIOC_G_CTRL, &a) == 0 &&
                               (control == CaptureControl::Exposure ? a.value != V4L2_EXPOSURE_MANUAL
                                                                    : a.value != 0);
        flags = automatic ? kCaptureAutoFlag : kCaptureManualFlag;
        return true;
    }

    bool setControl(CaptureControl control, long value, long flags) override
    {
        const bool automatic = (flags & kCaptureAutoFlag) != 0;
        v4l2_control a{controlId(control, true),
                       control == CaptureControl::Exposure
                           ? (automatic ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL)
                           : (automatic ? 1 : 0)};
        const bool modeSet = xioctl(m_fd->get(), VIDIOC_S_CTRL, &a) == 0;
        if (automatic)
            return modeSet;
        v4l2_control c{controlId(control, false), int(value)};
        return xioctl(m_fd->get(), VIDIOC_S_CTRL, &c) == 0;
    }

    bool controlRange(CaptureControl control, long &minimum, long &maximum, long &step) override
    {
        v4l2_queryctrl q{};
        q.id = controlId(control, false);
        if (xioctl(m_fd->get(), VIDIOC_QUERYCTRL, &q) < 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED))
            return false;
        minimum = q.minimum;
        maximum = q.maximum;
        step = q.step;
        return true;
    }

private:
    std::unique_ptr<V4l2Fd> m_fd;
    uint32_t m_sampleBytes = 0;
};

} // namespace

bool V4l2CaptureApi::enumerate(QList<CaptureDeviceEntry> &devices)
{
    devices.clear();
    QHash<QString, QString> byId;
    const QDir idDir(QStringLiteral("/dev/v4l/by-id"));
    for (const QFileInfo &link : idDir.entryInfoList(QDir::System | QDir::Files, QDir::Name))
        byId.insert(link.canonicalFilePath(), link.absoluteFilePath());
    const QDir dev(QStringLiteral("/dev"));
    QStringList nodes = dev.entryList({QStringLiteral("video*")}, QDir::System, QDir::Name);
    std::sort(nodes.begin(), nodes.end(), [](const QString &a, const QString &b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString &name : nodes) {
        const QString node = dev.absoluteFilePath(name);
        CaptureDeviceEntry entry;
        entry.node = node;
        V4l2Fd fd(v4l2_open(node.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!fd.isValid()) {
            entry.readError = errno;
            devices.append(entry);
            continue;
        }
        if (!captureCapable(fd.get(), entry.name))
            continue;
        entry.path = byId.value(node, node);
        devices.append(entry);
    }
    return !devices.isEmpty();
}

std::unique_ptr<CaptureDevice> V4l2CaptureApi::open(const QString &id)
{
    QList<CaptureDeviceEntry> devices;
    enumerate(devices);
    const CaptureDeviceEntry *match = nullptr;
    for (const CaptureDeviceEntry &d : devices)
        if (!d.path.isEmpty() && d.path == id) {
            match = &d;
            break;
        }
    if (!match)
        for (const CaptureDeviceEntry &d : devices)
            if (!d.name.isEmpty() && d.name == id) {
                match = &d;
                break;
            }
    if (!match)
        return nullptr;
    auto fd = std::make_unique<V4l2Fd>(v4l2_open(match->node.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC));
    if (!fd->isValid())
        return nullptr;
    return std::make_unique<V4l2Device>(std::move(fd));
}
