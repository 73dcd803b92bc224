#include "devices/captureformats.h"

#include <gtest/gtest.h>

using C = CaptureFormats;

TEST(CaptureFormats, SubtypesGiveTheirByteOrderAndWhetherTheyNeedADecoder)
{
    struct Case {
        quint32 subtype;
        int order;
        bool asIs;
    };
    const Case cases[] = {
        {C::fourcc("UYVY"), 1, true},  {C::fourcc("2vuy"), 1, true},  {C::fourcc("HDYC"), 1, true},
        {C::fourcc("UYNV"), 1, true},  {C::fourcc("YUY2"), 2, true},  {C::fourcc("YUYV"), 2, true},
        {C::fourcc("YUNV"), 2, true},  {C::kRgb24, 0, true},          {C::kRgb32, 0, true},
        {C::kArgb32, 0, true},         {C::fourcc("MJPG"), 0, false}, {C::fourcc("H264"), 0, false},
        {C::fourcc("NV12"), 0, false}, {C::fourcc("uyvy"), 0, false}, {0, 0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(C::captureYuvOrder(c.subtype), c.order) << std::hex << c.subtype;
        EXPECT_EQ(C::captureReadableAsIs(c.subtype), c.asIs) << std::hex << c.subtype;
    }
    EXPECT_EQ(C::fourcc("UYVY"), 0x59565955u) << "the code's first letter is the low byte";
}

TEST(CaptureFormats, AWdmTwinHidesOnlyBehindANativeInput)
{
    struct Case {
        bool twin;
        int natives;
        bool showDupes;
        bool hidden;
    };
    for (const Case c :
         {Case{true, 1, false, true}, Case{true, 4, false, true}, Case{true, 0, false, false},
          Case{false, 1, false, false}, Case{false, 0, false, false}, Case{true, 1, true, false}})
        EXPECT_EQ(C::hideWdmTwin(c.twin, c.natives, c.showDupes), c.hidden)
            << c.twin << " " << c.natives << " " << c.showDupes;
}
