#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

namespace zorv::core {

class DeviceLine;
struct VncPace;

// Tells a VNC server that refuses the password (or ends every session) apart from one that is
// not there at all: it connects, reads the first 12 bytes the server sends and ends. An RFB
// greeting means the server is there; nothing, something else or a refused connection means
// it is unreachable; a certificate the line refuses is told as such. It writes nothing, so no
// sign-in is ever tried by it. GUI thread only.
class VncGreetingProbe : public QObject {
public:
    struct Where {
        QString address; // normal form
        bool knownByCertificate = false;
        QByteArray pin;
    };

    // clock: the owner's clock in ms.
    VncGreetingProbe(Where where, const VncPace& pace, std::function<std::int64_t()> clock,
        QObject* parent = nullptr);
    ~VncGreetingProbe() override;

    // Starts a probe unless one is under way or the last began less than `interval` ago.
    void probe(std::int64_t interval);
    // The server evidently answered (a finished handshake, a refused password): it is there,
    // and no probe follows before the interval.
    void serverAnswered();

    bool underWay() const { return line != nullptr; }
    bool unreachable() const { return nobodyThere; }
    const std::optional<base::Error>& error() const { return problem; }

private:
    void greetingBytes(const QByteArray& bytes);
    void ended(bool rfb, std::optional<int> reason);

    Where where;
    const VncPace& pace;
    std::function<std::int64_t()> clock;
    DeviceLine* line = nullptr; // owned, no parent
    QByteArray greeting;
    std::int64_t lastProbeAt = -1;
    QTimer timer;
    bool nobodyThere = false;
    std::optional<base::Error> problem;
};

// Adds to what came of a server's first 12 bytes the part of `bytes` they still lack: none
// while fewer have come, then whether they are an RFB greeting ("RFB " first).
std::optional<bool> greetingAdded(QByteArray& greeting, QByteArrayView bytes);

// The certificate trouble of a line's end reason, or nothing.
std::optional<base::Error> certificateProblem(int reason);

} // namespace zorv::core
