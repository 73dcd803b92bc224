// Any typed entry: the arithmetic never crashes, and its answer is NaN or a finite number. The
// input's first line is the field's current value as text, the rest is what was typed.
#include "qml/arithmeticentry.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype line = text.indexOf(u'\n');
    const QString current = line < 0 ? QStringLiteral("10") : text.left(line);
    const QString typed = line < 0 ? text : text.mid(line + 1);

    const double whole = ArithmeticEntry::evaluateExpression(text);
    if (std::isinf(whole))
        std::abort();
    const double value = ArithmeticEntry::evaluate(typed, current, current.toDouble());
    // An empty entry hands back the current value, whatever it is.
    if (std::isinf(value) && !typed.trimmed().isEmpty())
        std::abort();
    return 0;
}
