#include "ml/visionruntimes.h"

#include "engine/effectexecutor.h"
#include "engine/layerstate.h"
#include "ml/bodytracker.h"
#include "ml/zmpersonmatte.h"
#include "gpu/perdevicetable.h"

#include <cstring>
#include <map>
#include <memory>

namespace
{

// One device's objects. Only that device's rendering thread uses them; the table is shared.
struct DeviceVision {
    qint64 frame = 0;
    std::map<quint64, std::unique_ptr<PersonMatte>> mattes;
    std::map<quint64, std::unique_ptr<BodyTracker>> trackers;
};

PerDeviceTable<DeviceVision> &table()
{
    static PerDeviceTable<DeviceVision> devices;
    return devices;
}

// Drops the objects whose last use lies more than 249 frames back.
template <typename Map> void prune(Map &objects, qint64 frame)
{
    for (auto it = objects.begin(); it != objects.end();) {
        if (it->second->lastUse < frame - 249)
            it = objects.erase(it);
        else
            ++it;
    }
}

} // namespace

void VisionRuntimes::install()
{
    EffectRuntimeHooks &hooks = effectRuntimeHooks();
    hooks.personMatte = [](GfxDevice *device, GfxContext *context, quint64 key, int role,
                           const GfxTextureViewPtr &source, int width, int height,
                           const float region[4], int inferenceHeight, bool exact,
                           float placement[11]) -> GfxTextureViewPtr {
        const auto vision = table().of(device, true);
        if (!vision)
            return {};
        std::unique_ptr<PersonMatte> &matte = vision->mattes[key];
        if (!matte) {
            matte = std::make_unique<PersonMatte>();
            matte->ownerRole = role;
        }
        matte->lastUse = vision->frame;
        MatteOutput out;
        GfxTextureViewPtr view = startPersonMatte(*matte, device, context, source, width, height,
                                                  region, inferenceHeight, exact, &out);
        std::memcpy(placement, out.v, 11 * sizeof(float));
        return view;
    };
    hooks.bodyTrack = [](GfxDevice *device, GfxContext *context, quint64 key, int role,
                         const GfxTextureViewPtr &canvas, int canvasWidth, int canvasHeight,
                         const float region[4], int inferenceHeight, bool exact,
                         const float settings[8], double frameTime, int accessoryWidth,
                         int accessoryHeight, void *layer) -> bool {
        const auto vision = table().of(device, true);
        if (!vision || !layer)
            return false;
        std::unique_ptr<BodyTracker> &tracker = vision->trackers[key];
        if (!tracker) {
            tracker = std::make_unique<BodyTracker>();
            tracker->matte().ownerRole = role;
        }
        tracker->lastUse = vision->frame;
        LayerRectF rect;
        if (canvas && canvasWidth > 0 && canvasHeight > 0 && region[2] > 0 && region[3] > 0) {
            rect = {region[0], region[1], region[2], region[3]};
            const float uv[4] = {region[0] / float(canvasWidth), region[1] / float(canvasHeight),
                                 (region[0] + region[2]) / float(canvasWidth),
                                 (region[1] + region[3]) / float(canvasHeight)};
            startPersonMatte(tracker->matte(), device, context, canvas, canvasWidth, canvasHeight,
                             uv, inferenceHeight, exact, nullptr);
        }
        const BodyTrackSettings s{settings[0], settings[1], settings[2], settings[3],
                                  settings[4], settings[5], settings[6], settings[7]};
        return tracker->update(s, frameTime, rect, accessoryWidth, accessoryHeight, canvasWidth,
                               canvasHeight, static_cast<LayerState *>(layer));
    };
    hooks.visionEndFrame = [] {
        if (const auto vision = table().ofThisThread()) {
            ++vision->frame;
            prune(vision->mattes, vision->frame);
            prune(vision->trackers, vision->frame);
        }
    };
    hooks.visionReleaseAll = [] {
        // Destroyed here, on the device's own thread, outside the table's lock.
        table().takeThisThread().reset();
    };
    hooks.personMatteStatus = [](int role) { return ::personMatteStatus(role); };
}

void VisionRuntimes::uninstall()
{
    EffectRuntimeHooks &hooks = effectRuntimeHooks();
    hooks.personMatte = {};
    hooks.bodyTrack = {};
    hooks.visionEndFrame = {};
    hooks.visionReleaseAll = {};
    hooks.personMatteStatus = {};
    const auto gone = table().takeAll();
}

int VisionRuntimes::matteCount()
{
    const auto vision = table().ofThisThread();
    return vision ? int(vision->mattes.size()) : 0;
}

int VisionRuntimes::trackerCount()
{
    const auto vision = table().ofThisThread();
    return vision ? int(vision->trackers.size()) : 0;
}
