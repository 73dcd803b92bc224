#include "outputs/actionpreview.h"

#include "core/qmltypes.h"
#include "text/cuedisplay.h"

#include <mutex>

ZM_QML_TYPE(ActionPreview);

namespace
{

struct PreviewRecord {
    std::mutex mutex;
    CueDisplayState state;
    int rotation = 0;
    bool hasData = false;
};

PreviewRecord &preview()
{
    static PreviewRecord record;
    return record;
}

int quarterTurn(int degrees)
{
    return ((degrees / 90 * 90) % 360 + 360) % 360;
}

} // namespace

ActionPreview::ActionPreview(QObject *parent) : QObject(parent) {}

void ActionPreview::setData(const QVariantMap &map)
{
    PreviewRecord &r = preview();
    std::lock_guard lock(r.mutex);
    r.state = parseCueDisplayState(map);
    r.rotation = quarterTurn(map.value(QStringLiteral("rot")).toInt());
    r.hasData = true;
}

QImage actionPreviewImage(QSize *size, const QSize &requestedSize)
{
    CueDisplayState state;
    int rotation = 0;
    {
        PreviewRecord &r = preview();
        std::lock_guard lock(r.mutex);
        if (r.hasData) {
            state = r.state;
            rotation = r.rotation;
        } else {
            state.state = QStringLiteral("STOPPED");
        }
    }
    const bool portrait = rotation == 90 || rotation == 270;
    QImage image = portrait ? drawCueDisplay(720, 1280, state) : drawCueDisplay(1280, 720, state);
    if (rotation != 0)
        image = rotatedImage(image, rotation);
    if (size)
        *size = image.size();
    if (requestedSize.isValid() && !requestedSize.isEmpty() && !image.isNull())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
