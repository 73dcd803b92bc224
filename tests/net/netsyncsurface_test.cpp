#include "core/qmltypes.h"
#include "net/netsync.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <gtest/gtest.h>

namespace
{

bool hasMember(const QMetaObject &mo, const char *name)
{
    if (mo.indexOfProperty(name) >= 0)
        return true;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).name() == name)
            return true;
    return false;
}

// The documents reach the service by name: a renamed member would fail silently there.
TEST(NetSyncSurface, JoinsTheModuleAsASingletonWithItsMembers)
{
    EXPECT_TRUE(zmQmlTypeNames().contains("NetSync"));
    const QMetaObject &mo = NetSync::staticMetaObject;
    for (const char *member : {"enabled",
                               "role",
                               "machineName",
                               "syncInterface",
                               "interfaceProblem",
                               "status",
                               "peersJson",
                               "masterOnline",
                               "splitBrain",
                               "peerCount",
                               "pairProblem",
                               "snapRev",
                               "stateChanged",
                               "peersChanged",
                               "peerAirChanged",
                               "snapsChanged",
                               "publishState",
                               "steadyNowMs",
                               "setClockSkewForTest",
                               "setTransferPort",
                               "transferPort",
                               "setMasters",
                               "setSpeed",
                               "setMachineStats",
                               "setUiCommand",
                               "setNodeOutputs",
                               "setDisplays",
                               "setMatrix",
                               "setShowIds",
                               "masterNow",
                               "sendSnap",
                               "snapAgeMs",
                               "setWantSnaps",
                               "masterWantsSnaps"})
        EXPECT_TRUE(hasMember(mo, member)) << member;
    for (const char *writable : {"enabled", "role", "machineName", "syncInterface"})
        EXPECT_TRUE(mo.property(mo.indexOfProperty(writable)).isWritable()) << writable;
    for (const char *readOnly : {"interfaceProblem", "status", "peersJson", "masterOnline",
                                 "splitBrain", "peerCount", "pairProblem", "snapRev"})
        EXPECT_FALSE(mo.property(mo.indexOfProperty(readOnly)).isWritable()) << readOnly;
    // publishState may leave out its position time.
    EXPECT_GE(mo.indexOfMethod("publishState(QString,int,double,double,double,int,int)"), 0);
}

} // namespace
