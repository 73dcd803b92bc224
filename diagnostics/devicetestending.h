#pragma once

#include <QByteArray>

// The line a video-device self-test ends on (its verdict, RED or SKIP line): logged like every
// other line and also written to standard output, so that the test runner can tell a run that
// ended on its missing-device line from any other ending.
void sayDeviceTestEnding(const QByteArray &line);
