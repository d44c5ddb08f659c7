#pragma once

#include "core/net/device_line.h"
#include "core/wall/live.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QTimer>

namespace zorv::core {

// One viewer's live picture of a machine of a Zorv server, over the server's live picture
// line: a WebSocket opened with a one-use ticket, pictures in binary frames, state, control
// and input as JSON texts. Pings the line and ends when the server falls silent; after a gap
// in the H.264 numbering it drops pictures until a key picture comes, asking for one once.
// GUI thread only; the line's socket works on a line thread of its own.
class LiveLink : public Live {
    Q_OBJECT
public:
    struct Limits {
        int openMs = 10000;     // the line must let the link in by then
        int pingMs = 3000;
        int silenceMs = 9000;   // nothing heard for this long ends the link
        qint64 outgoingRoom = 1048576;
        int latenessMs = 250;
    };

    // Only the request's URL ("ws" or "wss") is used. The ticket is wiped once sent.
    LiveLink(const QNetworkRequest& request, QByteArray ticket, Need need, const QByteArray& pin, Limits limits,
             QObject* parent = nullptr);
    ~LiveLink() override;

    int pointerMode() const override { return pointer; }
    bool isOpen() const override { return open; }
    bool mayOpenAgain(const QString& code) const override;
    void shape(Need need) override;
    void askKeyFrame() override;
    void askControl(bool take) override;
    Owner controlOwner() const override { return holder; }
    void takeOver(const QString& owner) override;
    bool hasControl() const override { return inControl; }
    void key(std::uint16_t usage, bool down) override;
    void pointerAt(int x, int y) override;
    void pointerShifted(int dx, int dy) override;
    void button(int button, bool down) override;
    void wheel(int dx, int dy) override;
    void releaseAll() override;
    void close() override;

private:
    void letIn();
    void textCame(const QByteArray& text);
    void bytesCame(const QByteArray& bytes);
    void lineEnded(line::End why);
    void end(const QString& code, const QString& message);
    void send(const QJsonObject& message);
    void forgetTicket();

    DeviceLine line;
    QByteArray ticket;
    Need need;
    Limits limits;
    bool open = false;
    bool ended = false;
    bool closing = false;
    bool inControl = false;
    Owner holder;
    int pointer = 0;
    QString byeCode;
    QString byeMessage;
    std::int32_t lastNumber = 0;
    bool waitingForKey = true;
    bool keyAsked = false;
    QTimer openTimer;
    QTimer pingTimer;
    QTimer silenceTimer;
};

} // namespace zorv::core
