// Any settings file text: the reader never crashes, what it writes reads back as an object of
// every key, and writing what was read back is stable.
#include "qml/configfile.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace
{

QJsonObject readBack(const QJsonObject &file)
{
    QJsonObject values;
    for (const ConfigFile::Key &key : ConfigFile::keys()) {
        if (const auto value = ConfigFile::readValue(key, file))
            values.insert(key.name, ConfigFile::writtenValue(key, *value));
    }
    values.insert(QStringLiteral("midiMap"),
                  ConfigFile::withoutPhoneBindings(file.value(QStringLiteral("midiMap")).toObject()));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto file = ConfigFile::parse(text);
    if (!file)
        return 0;
    const QByteArray first = ConfigFile::encode(readBack(*file));
    const auto again = ConfigFile::parse(QString::fromUtf8(first));
    if (!again || again->size() != ConfigFile::keys().size())
        std::abort();
    if (again->value(QStringLiteral("recent")).toArray().size() > ConfigFile::recentMax)
        std::abort();
    const QByteArray second = ConfigFile::encode(readBack(*again));
    const auto third = ConfigFile::parse(QString::fromUtf8(second));
    if (!third || ConfigFile::encode(readBack(*third)) != second)
        std::abort();
    return 0;
}
