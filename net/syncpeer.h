#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What a machine of the show announced in its last beacon, as the receive filters left it.
struct SyncPeer {
    QString id;
    QString name;
    QString show;
    QString address;
    int role = 0;
    int hash = 0;
    int fps = 0;
    int cue = 0;
    int flags = 0;
    int transferPort = 0;
    double showClock = 0;
    double position = 0;
    int stateAge = 0;
    QJsonArray displays;
    QJsonArray masters;
    QJsonObject matrix;
    QString projectId;
    QString airCueId;
    double positionStamp = 0;
    double speed = -1;
    QJsonObject machineStats;
    QJsonArray uiCommands;
    QJsonArray nodeOutputs;
    int previewPort = 0;
    qint64 lastSeenMs = 0;
};
