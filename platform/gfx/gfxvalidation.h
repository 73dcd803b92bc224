#pragma once

#include <QString>

// Checks that llvmpipe cannot show: it waits on the CPU for pending writes before every copy and
// draw, so a forgotten fence wait never gives a wrong pixel here, while it tears on real GPUs.
// With validation on, the layer records for every shared texture which device last wrote it and
// with which fence value that write was signalled, and a read by another device (a copy from it,
// a readback, or sampling it in a draw or dispatch) that did not wait for that value on its own
// queue, or see it complete on the CPU, is a failure: a critical log line and one more on the
// counter. Using a texture that is not shared on a device other than its own is a failure too.
//
// Off by default; on with ZOMO_GFX_VALIDATE set to a non-zero number (read once) or with
// setEnabled(). Unit tests switch it on.
class GfxValidation
{
public:
    static bool isEnabled();
    static void setEnabled(bool on);

    // Failures since the start of the process (also counts calls from a wrong thread, which are
    // refused whether validation is on or not).
    static int failureCount();
    static QString lastFailure();

    // Logs "[gfx] validation: <text>" as a critical line and counts it.
    static void fail(const QString &text);
};
