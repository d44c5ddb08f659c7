#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace zorv::test {

// An RFB server of a test on 127.0.0.1 that goes as far as its scene says and no further,
// for the ends a real server reaches only by chance: one that says nothing, hangs up, refuses
// with a reason, stops answering, or stops in the middle of a message. It speaks 3.8 with
// security type None and a 64 x 48 screen, and keeps what the client sent after its init.
class RfbScriptServer : public QObject {
public:
    enum class Scene {
        Silent,        // takes the connection and says nothing
        HangsUp,       // sends its version, then ends the connection
        Refuses,       // offers no security type, gives a reason and ends the connection
        Mute,          // answers the first update request, then nothing more
        HalfMessage,   // answers the first update request with the first bytes of an update
    };

    explicit RfbScriptServer(Scene scene);

    int port() const { return server.serverPort(); }
    // What the client sent after its init, in order.
    QByteArray heard;
    // Update requests heard, as their 10 bytes each.
    QList<QByteArray> requests;
    int connections = 0;

private:
    void took();
    void read();
    bool clientMessage();

    Scene scene;
    QTcpServer server;
    QPointer<QTcpSocket> socket;
    QByteArray input;
    int step = 0;
    int bytesPerPixel = 4;
    bool answered = false;
};

} // namespace zorv::test
