#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zorv::test {

// Runs `ip` with these arguments; empty when it worked, else the command and its words.
QString ipFailure(const QStringList& arguments);
// Runs `ip` with each of these in turn; empty when all worked, else the first failure.
QString ipStepsFailure(const QList<QStringList>& steps);

// Inside a network namespace of the test's own: the loopback up, and a veth pair with this PC at
// 10.77.0.1/24 on "zv0" and the addresses of the devices searched for, 10.77.0.10, .11 and .12,
// on "zv1". The namespace has no way out: nothing a search sends can leave it. Empty when the
// network stands, else what failed.
QString buildSearchNetwork();

} // namespace zorv::test
