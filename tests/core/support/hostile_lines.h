#pragma once

#include "test_peer.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTimer>

#include <utility>

namespace zorv::test {

// What this kernel may hold of a connection's answer before the program reads it: its largest
// receive buffer.
inline qint64 kernelReceiveBuffer()
{
    constexpr qint64 usual = 6291456;
    QFile file(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
    if (!file.open(QIODevice::ReadOnly))
        return usual;
    const QList<QByteArray> sizes = file.readAll().simplified().split(' ');
    return sizes.size() == 3 ? sizes.at(2).toLongLong() : usual;
}

// What a hostile peer of tests/peers/ (hostile_sending.py) prints of its answers: "began",
// "stuck N" whenever a write of it waits for the program to take more, "ended N".
class HostileLines {
public:
    explicit HostileLines(TestPeer& peer) : peer(peer)
    {
        busy.setInterval(0);
        QObject::connect(&busy, &QTimer::timeout, [this] {
            heard = holdUntilStuck();
            if (!heard || endSeen)
                busy.stop();
        });
    }

    // Keeps the calling thread busy, as on a loaded machine, until the answer under way can go
    // no further or has ended: nothing but the program's other threads take it meanwhile.
    // False when the peer said neither.
    bool holdUntilStuck()
    {
        for (QByteArray line = peer.readLine(); !line.isEmpty(); line = peer.readLine()) {
            if (line.startsWith("ended")) {
                endSeen = true;
                sentAtEnd = line.mid(6).toLongLong();
                return true;
            }
            if (line.startsWith("stuck"))
                return true;
        }
        return false;
    }

    // Waits until the answer under way ended, or went no further for `times` of the peer's
    // waits in a row (each a fiftieth of a second): what reads it stopped reading. False when
    // the peer said neither.
    bool waitUntilStill(int times)
    {
        QByteArray stuckAt;
        int still = 0;
        for (QByteArray line = peer.readLine(); !line.isEmpty(); line = peer.readLine()) {
            if (line.startsWith("ended")) {
                endSeen = true;
                sentAtEnd = line.mid(6).toLongLong();
                return true;
            }
            if (!line.startsWith("stuck"))
                continue;
            still = line == stuckAt ? still + 1 : 1;
            stuckAt = line;
            if (still >= times)
                return true;
        }
        return false;
    }

    // Whether the peer said by now that the answer began, reading what it said without waiting
    // for more.
    bool begunByNow()
    {
        for (QByteArray line = peer.readLine(1); !line.isEmpty(); line = peer.readLine(1)) {
            if (line.startsWith("ended")) {
                endSeen = true;
                sentAtEnd = line.mid(6).toLongLong();
            }
            if (line == "began" || endSeen)
                return true;
        }
        return false;
    }

    // From now on the thread is let to take one turn only whenever the answer can go no further,
    // until it ended: a reader that reads on by itself is written to until the peer's cap.
    void holdEachTurn()
    {
        heard = true;
        busy.start();
    }
    void stop() { busy.stop(); }
    // Whether the peer spoke whenever it was waited for.
    bool spoke() const { return heard; }

    bool ended() const { return endSeen; }
    // The bytes the answer wrote, once it ended.
    qint64 sent() const { return sentAtEnd; }

    // Reads the lines up to the answer's end, so that the next answer begins with none.
    void forget()
    {
        while (!std::exchange(endSeen, false)) {
            const QByteArray line = peer.readLine();
            if (line.isEmpty() || line.startsWith("ended"))
                return;
        }
    }

private:
    TestPeer& peer;
    QTimer busy;
    bool heard = true;
    bool endSeen = false;
    qint64 sentAtEnd = 0;
};

} // namespace zorv::test
