#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace zorv::test {

// A P-256 key pair made fresh for a test run, signing update feeds as the release builder
// does: its private half lives only in this object.
class FeedSigner {
public:
    FeedSigner();
    ~FeedSigner();
    FeedSigner(const FeedSigner&) = delete;
    FeedSigner& operator=(const FeedSigner&) = delete;

    // X then Y, 32 bytes each, big-endian.
    QByteArray publicKey() const { return pointXY; }
    // r then s, 32 bytes each, over the SHA-256 of the bytes.
    QByteArray sign(QByteArrayView bytes) const;
    // {"payload": ..., "signature": ...} for the payload, signed.
    QByteArray document(QByteArrayView payload) const;

private:
    struct Key;
    std::unique_ptr<Key> key;
    QByteArray pointXY;
};

} // namespace zorv::test
