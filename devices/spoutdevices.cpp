#include "devices/spoutdevices.h"

#include "devices/spoutsenders.h"

ZM_QML_TYPE(SpoutDevices);

SpoutDevices::SpoutDevices(QObject *parent)
    : QObject(parent)
{
}

QVariantList SpoutDevices::list()
{
    return listSpoutSenders();
}
