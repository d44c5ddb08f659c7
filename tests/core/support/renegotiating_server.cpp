#include "support/renegotiating_server.h"

#include <QMutex>
#include <QMutexLocker>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace zorv::test {

struct RenegotiatingServer::Running {
    std::string firstPem, firstKey, laterPem, laterKey;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping = false;
    int serving = -1; // the connection being served, under the lock
    mutable QMutex lock;
    QStringList heard;
    std::thread thread;

    void note(const QString& what)
    {
        QMutexLocker locker(&lock);
        heard.append(what);
    }

    // Reads one request head (up to the blank line); empty when the connection ended.
    static std::string readRequest(SSL* ssl)
    {
        std::string head;
        char byte;
        while (head.size() < 65536) {
            const int got = SSL_read(ssl, &byte, 1);
            if (got <= 0)
                return {};
            head.push_back(byte);
            if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
                return head;
        }
        return {};
    }

    void serve(SSL_CTX* context, int connection, bool renegotiate)
    {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, connection);
        bool switched = false;
        if (SSL_accept(ssl) == 1) {
            for (;;) {
                const std::string head = readRequest(ssl);
                if (head.empty()) {
                    if (switched && SSL_renegotiate_pending(ssl))
                        note(QStringLiteral("refused"));
                    break;
                }
                const bool later = switched && !SSL_renegotiate_pending(ssl);
                note(QString::fromLatin1(later ? "later: " : "first: ")
                     + QString::fromLatin1(head.substr(0, head.find('\r'))));
                static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok";
                if (SSL_write(ssl, answer, int(sizeof answer - 1)) <= 0)
                    break;
                if (renegotiate && !switched) {
                    switched = true;
                    const bool asked = SSL_use_certificate_file(ssl, laterPem.c_str(), SSL_FILETYPE_PEM) == 1
                        && SSL_use_PrivateKey_file(ssl, laterKey.c_str(), SSL_FILETYPE_PEM) == 1
                        && SSL_renegotiate(ssl) == 1;
                    const int step = asked ? SSL_do_handshake(ssl) : 0;
                    if (!asked || (step != 1 && SSL_get_error(ssl, step) != SSL_ERROR_WANT_READ)) {
                        note(QStringLiteral("could not renegotiate"));
                        break;
                    }
                }
            }
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        QMutexLocker locker(&lock);
        serving = -1;
        ::close(connection);
    }

    void run()
    {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
        // This server renegotiates, whatever the process's TLS settings say of it.
        SSL_CTX_clear_options(context, SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_use_certificate_file(context, firstPem.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, firstKey.c_str(), SSL_FILETYPE_PEM);
        bool first = true;
        while (!stopping) {
            pollfd wait{listener, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            {
                QMutexLocker locker(&lock);
                serving = connection;
            }
            serve(context, connection, first);
            first = false;
        }
        SSL_CTX_free(context);
    }
};

RenegotiatingServer::RenegotiatingServer(const QString& firstPem, const QString& firstKey, const QString& laterPem,
                                         const QString& laterKey)
    : running(std::make_unique<Running>())
{
    running->firstPem = firstPem.toStdString();
    running->firstKey = firstKey.toStdString();
    running->laterPem = laterPem.toStdString();
    running->laterKey = laterKey.toStdString();
    running->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (running->listener < 0 || ::bind(running->listener, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::listen(running->listener, 8) != 0
        || ::getsockname(running->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    running->port = ntohs(address.sin_port);
    running->thread = std::thread([r = running.get()] { r->run(); });
}

RenegotiatingServer::~RenegotiatingServer()
{
    running->stopping = true;
    {
        // A client may keep its connection open for minutes: the read waiting on it ends now.
        QMutexLocker locker(&running->lock);
        if (running->serving >= 0)
            ::shutdown(running->serving, SHUT_RDWR);
    }
    if (running->thread.joinable())
        running->thread.join();
    if (running->listener >= 0)
        ::close(running->listener);
}

int RenegotiatingServer::port() const
{
    return running->port;
}

QStringList RenegotiatingServer::heard() const
{
    QMutexLocker locker(&running->lock);
    return running->heard;
}

} // namespace zorv::test
