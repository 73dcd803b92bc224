#include "devices/ndidevices.h"

#include "devices/ndifinder.h"

ZM_QML_TYPE(NdiDevices);

NdiDevices::NdiDevices(QObject *parent)
    : QObject(parent)
{
}

QVariantList NdiDevices::list()
{
    return listNdiSources();
}
