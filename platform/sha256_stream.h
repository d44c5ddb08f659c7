#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace zorv::platform {

// SHA-256 over bytes that come piece by piece, with the system's cryptography (OpenSSL's
// libcrypto here, which uses the processor's SHA instructions where it has them). One
// thread at a time.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    // False when the system fails (the digest is then empty).
    bool add(QByteArrayView bytes);
    // The 32-byte digest of everything added since the start or the last reset; the stream
    // goes on unchanged. Empty when the system failed.
    QByteArray digest() const;
    // Starts again from nothing.
    void reset();

private:
    struct Context;
    std::unique_ptr<Context> context;
    bool failed = false;
};

} // namespace zorv::platform
