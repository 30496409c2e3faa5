#pragma once

#include "discovery/interface_record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// What the discovery tests that run inside the fixture's namespace share: whether they are in it,
// what the namespace holds according to the real `ip`, and the records a discovery must give.
namespace discovery_test {

// Empty when the test runs inside the fixture namespace, else why it cannot (for QSKIP).
QString namespace_unavailable_reason();

struct OracleLink {
    QString name;
    QString mac;                                    // as ip shows it, lower case
    QList<QPair<QString, QString>> ipv4;            // address and netmask, in the kernel's order
};

// The namespace's links in ifindex order, with their IPv4 addresses, from `ip -j`.
QVector<OracleLink> oracle_links();

// Empty when the namespace holds exactly the fixture's links with the fixture's addresses.
QString fixture_mismatch(const QVector<OracleLink> &links);

// The records a discovery of this type must emit, in order.
QList<InterfaceRecord> expected_records(const QString &discovery_type, const QVector<OracleLink> &links);

// Each record as one line of text, for readable comparisons.
QStringList describe(const QList<InterfaceRecord> &records);

// Pids of this process's children that still exist (zombies included).
QList<int> child_processes();

} // namespace discovery_test
