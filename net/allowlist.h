#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

// Sender allow lists of the services that take control messages from the network: IPv4 or IPv6
// addresses and subnets ("192.168.1.0/24", "10.0.0.0/255.0.0.0") separated by any run of commas,
// semicolons and white space. The empty list lets everyone in. Stateless; any thread.

// The entries of a list, without empty pieces.
QStringList splitAllowList(const QString &list);

// Whether `sender` may be served. IPv4-mapped IPv6 senders compare as IPv4; a loopback sender is
// always accepted; entries that do not read match nothing.
bool allowListAccepts(const QString &list, const QHostAddress &sender);

// The problem of the first entry that is neither an address nor a subnet, empty when all read.
QString allowListProblem(const QString &list);
