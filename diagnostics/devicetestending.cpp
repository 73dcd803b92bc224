#include "diagnostics/devicetestending.h"

#include <QtGlobal>

#include <cstdio>

void sayDeviceTestEnding(const QByteArray &line)
{
    qInfo("%s", line.constData());
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
