#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace zorv::core::http {
class ResponseReader;
}

namespace zorv::core::probe {

// One question of the address probe: a GET on a connection of its own, made for it and ended
// with it, read by the program's own reader, which holds the answer's head to its limit of
// bytes (http::ResponseReader::largestHead) and the body to `bodyLimit`, and the socket to one
// piece of that ahead of the reader. Nothing is sent again. Over TLS the handshake waits in
// tlsErrors for the caller's word (ignoreTlsErrors), and the question goes once it came
// through. GUI thread only.
class QuestionLine : public QObject {
public:
    // How the question ended.
    enum class End {
        Open,       // not ended yet
        Whole,      // a whole answer came: response() holds it
        TooLarge,   // the answer's body was longer than the limit (its status and headers came)
        Packed,     // the answer was packed in a coding other than identity (its status came)
        NotHttp,    // what came is not HTTP as the reader reads it; status() is 0 where no status line was read
        Cut,        // the connection ended: before the question went, or after an answer began
        Refused,    // the connection was refused
        TlsFailed,  // the TLS handshake failed
        Silent,     // nothing came for the transfer limit once the question went
        Aborted,    // abort() ended it
        Failed,     // another socket failure
    };

    struct Events {
        std::function<void()> wentOut;                         // the question was written
        std::function<void(const QList<QSslError>&)> tlsErrors; // the handshake waits for ignoreTlsErrors
        std::function<void()> encrypted;                       // the handshake came through
        std::function<void()> finished;                        // once, on any end
    };

    // `address` is "http" or "https" with a host and maybe a port; `tls` is the configuration of
    // the handshake (none: Qt's default one).
    QuestionLine(const QUrl& address, const QString& path, qint64 bodyLimit, int transferLimit,
        std::optional<QSslConfiguration> tls, Events events, QObject* parent);
    ~QuestionLine() override;

    void start();
    // Ends the question at once (finished is called from inside); nothing after an end.
    void abort();
    // Only from inside tlsErrors: the handshake goes on.
    void ignoreTlsErrors();

    End end() const { return ended; }
    bool isFinished() const { return ended != End::Open; }
    bool wentOut() const { return written; }
    // The status of the answer, once its status line was read (0 before).
    int status() const;
    // The whole answer's body, and a header of it (the values of that name, joined).
    QByteArray body() const;
    QByteArray header(const QByteArray& name) const;
    // What the reader found wrong, for NotHttp ("the head is too long").
    QByteArray notHttpDetail() const;
    // The certificate the handshake showed, and the configuration it was judged under.
    QSslConfiguration sslConfiguration() const;
    // Bytes read from the connection.
    qint64 bytesRead() const { return read; }

private:
    void finish(End why);
    void sendQuestion();
    void takeWhatCame();
    void socketFailed();

    QUrl address;
    QString path;
    Events events;
    QSslSocket* socket = nullptr;
    std::unique_ptr<http::ResponseReader> reader;
    QTimer quiet;
    bool tls = false;
    bool written = false;
    End ended = End::Open;
    qint64 read = 0;
    QSslConfiguration shown; // the socket's, kept at the end
};

} // namespace zorv::core::probe
