#pragma once

namespace zorv::test {

// A port on 127.0.0.1 kept for a peer that is stopped and started again on it: a socket bound
// to it with SO_REUSEADDR that never listens. The kernel hands the port to no other socket,
// neither as a free port to bind nor as the local end of a connection, while a peer that binds
// it with SO_REUSEADDR too (Python's servers, Xvnc, stunnel) still may; a connection to it while
// no peer listens is refused, as a device that went away refuses it. Closed when the hold goes.
class PortHold {
public:
    PortHold() = default;
    ~PortHold();
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;

    // Holds a free port of the system's choosing; 0 when none could be bound.
    int holdFree();
    // Holds this port (kept when it is the one already held); false when another socket listens
    // on it or holds it without SO_REUSEADDR.
    bool hold(int port);
    void release();

    int port() const { return held; }

private:
    bool bindTo(int port);

    int socket = -1;
    int held = 0;
};

} // namespace zorv::test
