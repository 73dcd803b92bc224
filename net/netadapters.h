#pragma once

#include <QHostAddress>
#include <QNetworkInterface>
#include <QString>
#include <QVariantList>

// The network adapters a service can be tied to. An adapter choice is the interface's system
// name; the empty choice means every IPv4 address. Stateless; any thread.

// One map per adapter that is up, running, not loopback and has an IPv4 address:
// {"key": system name, "label": friendly name + "  ·  " + address, "ip": address}.
QVariantList listNetworkAdapters();

// 0.0.0.0 for the empty choice; the adapter's first IPv4 address; the null address when the
// adapter is gone or has none.
QHostAddress adapterBindAddress(const QString &choice);

// The interface to send and join multicast on; invalid (the system picks) for the empty choice
// or a missing adapter.
QNetworkInterface adapterMulticastInterface(const QString &choice);

// Why the chosen adapter cannot carry traffic; empty when it can or the choice is automatic.
QString adapterProblem(const QString &choice);

// The first IPv4 address among the interface's entries, or the null address.
QHostAddress firstIpv4Address(const QNetworkInterface &iface);
