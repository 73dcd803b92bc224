#include "media/livemodetext.h"

#include <cmath>
#include <cstdio>

QByteArray liveModeText(int width, int height, double rate, bool interlaced)
{
    if (width <= 0 || height <= 0)
        return {};
    QByteArray text = QByteArray::number(width) + 'x' + QByteArray::number(height);
    if (rate > 0) {
        text += interlaced ? 'i' : 'p';
        const long long k = (long long)std::floor(rate * 100.0 + 0.5);
        if (k % 100 == 0) {
            text += QByteArray::number(k / 100);
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.2f", rate);
            QByteArray r(buf);
            while (r.endsWith('0'))
                r.chop(1);
            if (r.endsWith('.'))
                r.chop(1);
            text += r;
        }
    } else if (interlaced) {
        text += 'i';
    }
    return text;
}
