#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace zorv::test {

// A TLS 1.2 server of the tests' own, on 127.0.0.1: it answers every HTTP request it reads
// with 200 "ok", keeping the connection open. On the first connection, after answering the
// first request, it renegotiates to a second certificate. It notes each request it read as
// "<certificate>: <request line>" with the certificate the session had then ("first" or
// "later"), and "refused" when the client turned the renegotiation down. Needs libssl
// ("// test-links: openssl").
class RenegotiatingServer {
public:
    // Certificate and key files of the two certificates.
    RenegotiatingServer(const QString& firstPem, const QString& firstKey, const QString& laterPem,
                        const QString& laterKey);
    ~RenegotiatingServer();
    RenegotiatingServer(const RenegotiatingServer&) = delete;
    RenegotiatingServer& operator=(const RenegotiatingServer&) = delete;

    // 0 when it could not start.
    int port() const;
    QStringList heard() const;

private:
    struct Running;
    std::unique_ptr<Running> running;
};

} // namespace zorv::test
