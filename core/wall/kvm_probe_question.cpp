#include "core/wall/kvm_probe_question.h"

#include "core/net/http_response_reader.h"

#include <QNetworkProxy>
#include <QSslSocket>

namespace zorv::core::probe {

namespace {

// The most the socket reads ahead of the reader, and the most taken from it at once.
constexpr qint64 readPiece = 16384;

} // namespace

QuestionLine::QuestionLine(const QUrl& address, const QString& path, qint64 bodyLimit, int transferLimit,
    std::optional<QSslConfiguration> tlsConfiguration, Events events, QObject* parent)
    : QObject(parent), address(address), path(path), events(std::move(events)),
      reader(std::make_unique<http::ResponseReader>(bodyLimit)), tls(address.scheme() == QLatin1String("https"))
{
    quiet.setSingleShot(true);
    quiet.setInterval(transferLimit);
    connect(&quiet, &QTimer::timeout, this, [this] { finish(End::Silent); });
    socket = new QSslSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(readPiece);
    if (tls) {
        QSslConfiguration configuration =
            tlsConfiguration ? *tlsConfiguration : QSslConfiguration::defaultConfiguration();
        configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
        socket->setSslConfiguration(configuration);
    }
}

QuestionLine::~QuestionLine()
{
    disconnect(socket, nullptr, this, nullptr);
}

void QuestionLine::start()
{
    connect(socket, &QSslSocket::readyRead, this, [this] { takeWhatCame(); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this] { socketFailed(); });
    connect(socket, &QAbstractSocket::disconnected, this, [this] { socketFailed(); });
    const QString host = address.host(QUrl::FullyDecoded);
    const quint16 port = quint16(address.port(tls ? 443 : 80));
    if (!tls) {
        connect(socket, &QAbstractSocket::connected, this, [this] { sendQuestion(); });
        socket->connectToHost(host, port);
        return;
    }
    connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        if (events.tlsErrors)
            events.tlsErrors(errors);
    });
    connect(socket, &QSslSocket::encrypted, this, [this] {
        if (events.encrypted)
            events.encrypted();
        if (!isFinished())
            sendQuestion();
    });
    socket->setPeerVerifyName(host);
    socket->connectToHostEncrypted(host, port);
}

void QuestionLine::abort()
{
    finish(End::Aborted);
}

void QuestionLine::ignoreTlsErrors()
{
    if (socket && !isFinished())
        socket->ignoreSslErrors();
}

int QuestionLine::status() const
{
    return reader->response().status;
}

QByteArray QuestionLine::body() const
{
    return ended == End::Whole ? reader->response().body : QByteArray();
}

QByteArray QuestionLine::header(const QByteArray& name) const
{
    return reader->response().header(name);
}

QByteArray QuestionLine::notHttpDetail() const
{
    return ended == End::NotHttp ? reader->detail() : QByteArray();
}

QSslConfiguration QuestionLine::sslConfiguration() const
{
    return isFinished() ? shown : socket->sslConfiguration();
}

void QuestionLine::sendQuestion()
{
    if (isFinished() || written)
        return;
    const QByteArray question = "GET " + path.toLatin1() + " HTTP/1.1\r\nHost: "
        + address.authority(QUrl::FullyEncoded).toLatin1()
        + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    if (socket->write(question) != question.size())
        return finish(End::Failed);
    written = true;
    quiet.start();
    if (events.wentOut)
        events.wentOut();
}

void QuestionLine::takeWhatCame()
{
    while (!isFinished() && socket->bytesAvailable() > 0) {
        const QByteArray piece = socket->read(readPiece);
        if (piece.isEmpty())
            break;
        read += piece.size();
        if (written)
            quiet.start();
        switch (reader->take(piece)) {
        case http::ResponseReader::Outcome::More:
            break;
        case http::ResponseReader::Outcome::Whole:
            return finish(End::Whole);
        case http::ResponseReader::Outcome::Broken:
            switch (reader->failure()) {
            case http::ResponseReader::Failure::TooLarge: return finish(End::TooLarge);
            case http::ResponseReader::Failure::Packed: return finish(End::Packed);
            default: return finish(End::NotHttp);
            }
        }
    }
}

void QuestionLine::socketFailed()
{
    if (isFinished())
        return;
    takeWhatCame();
    if (isFinished())
        return;
    switch (socket->error()) {
    case QAbstractSocket::ConnectionRefusedError: return finish(End::Refused);
    case QAbstractSocket::SslHandshakeFailedError: return finish(End::TlsFailed);
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::UnknownSocketError: // disconnected, no error of its own
        break;
    default: return finish(End::Failed);
    }
    // The other end closed the connection.
    if (!reader->begun())
        return finish(End::Cut);
    if (reader->ended() == http::ResponseReader::Outcome::Whole)
        return finish(End::Whole);
    return finish(reader->failure() == http::ResponseReader::Failure::Cut ? End::Cut : End::NotHttp);
}

void QuestionLine::finish(End why)
{
    if (isFinished())
        return;
    ended = why;
    quiet.stop();
    shown = socket->sslConfiguration();
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    if (events.finished)
        events.finished();
}

} // namespace zorv::core::probe
