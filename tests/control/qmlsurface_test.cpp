#include "control/ltcreader.h"
#include "control/midirouter.h"
#include "control/mtcreader.h"
#include "control/oscserver.h"
#include "control/remoteserver.h"
#include "core/qmltypes.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

#include <gtest/gtest.h>

namespace
{

bool hasMember(const QMetaObject &mo, const char *name)
{
    if (mo.indexOfProperty(name) >= 0)
        return true;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        if (mo.method(i).name() == name)
            return true;
    }
    return false;
}

bool isWritable(const QMetaObject &mo, const char *name)
{
    const int i = mo.indexOfProperty(name);
    return i >= 0 && mo.property(i).isWritable();
}

// What the interface documents reach by name: a renamed member would fail silently there.
TEST(ShowControlSurface, ServicesJoinTheModuleWithTheirMembers)
{
    const QList<QByteArray> names = zmQmlTypeNames();
    for (const char *type : {"MidiRouter", "MtcReader", "LtcReader", "OscServer", "RemoteServer"})
        EXPECT_TRUE(names.contains(type)) << type;

    const struct {
        const QMetaObject *mo;
        std::vector<const char *> members;
        std::vector<const char *> writable;
    } rows[] = {
        {&MidiRouter::staticMetaObject,
         {"openDevices", "midiEvent", "mscEvent", "devicesChanged", "start", "stop", "rescan",
          "setExcluded", "sendNote", "mtcStart", "mtcStop", "mtcSeek", "mtcNow", "outputs",
          "setMscId", "setMscOn"},
         {}},
        {&MtcReader::staticMetaObject,
         {"running", "state", "locked", "seconds", "fps", "deviceName", "tc", "changed", "devices",
          "start", "stop", "indexOfName", "startByName"},
         {}},
        {&LtcReader::staticMetaObject,
         {"running", "state", "locked", "seconds", "fps", "deviceName", "tc", "changed", "level",
          "channels", "gain", "channel", "devices", "start", "stop"},
         {"gain", "channel"}},
        {&OscServer::staticMetaObject,
         {"listening", "port", "lastMessage", "allowFrom", "refused", "lastRefused", "outHost",
          "outPort", "packetsSent", "lastSent", "message", "changed", "listProblem", "start",
          "stop", "sendMsg"},
         {"allowFrom", "outHost", "outPort"}},
        {&RemoteServer::staticMetaObject,
         {"enabled", "port", "status", "url", "qr", "phoneConnected", "pin", "paired", "pairedName",
          "stateChanged", "controlEvent", "controlReset", "layoutEdited", "trustChanged",
          "generateRequested", "setLayout", "sendLed", "sendValue", "setTrust", "forgetPhone",
          "newPin", "sendMsg"},
         {"enabled", "port"}},
    };
    for (const auto &r : rows) {
        for (const char *m : r.members)
            EXPECT_TRUE(hasMember(*r.mo, m)) << r.mo->className() << "." << m;
        for (const char *w : r.writable)
            EXPECT_TRUE(isWritable(*r.mo, w)) << r.mo->className() << "." << w;
        EXPECT_FALSE(isWritable(*r.mo, "state")) << r.mo->className();
    }
}

} // namespace
