#pragma once

#include "support/test_peer.h"

#include "core/wall/kvm_probe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zorv::test {

// The limits the probe tests ask with: short, so that the cases that wait for a clock are quick.
inline constexpr int probeConnectLimit = 1500;
inline constexpr int probeTransferLimit = 1500;
inline constexpr int probeTotalLimit = 2500;

// Starts tests/peers/probe_peer.py as that family, over HTTPS with the made certificate of that
// name where one is given.
bool startProbePeer(TestPeer& peer, const QString& family, const QString& certificate = {}, QStringList more = {});

// The SHA-256 digest of the made certificate of that name.
QByteArray digestOf(const QString& certificate);

// Runs one probe to its answer. The answer must come once and never inside the call; a family of
// -1 says that it did not come, -2 that it came at the wrong time or twice.
core::KvmProbe::Found probed(const std::function<void(core::KvmProbe&, core::KvmProbe::Answer)>& ask);

// The lines a peer printed until it stayed quiet for a while.
QList<QByteArray> linesOf(TestPeer& peer);

} // namespace zorv::test
