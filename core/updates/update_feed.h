#pragma once

#include "base/result.h"
#include "core/updates/update_words.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QUrl>

#include <cstdint>

namespace zorv::core {

// A release a signed feed offers, once its document passed every rule.
struct UpdateOffer {
    QString version;
    QString notes;
    QDateTime published; // UTC
    QDateTime expires;   // UTC
    QUrl package;
    std::int64_t bytes = 0;
    QByteArray sha256; // 32 bytes

    friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// The longest feed document read.
inline constexpr qsizetype maxFeedBytes = 98304;

// Reads a feed document: {"payload": canonical base64, "signature": canonical base64 of the
// 64-byte ECDSA P-256 signature r, s over the SHA-256 of the payload's bytes}, the payload
// being the release's JSON object for this copy's platform. publicKey is the feed's key (X
// then Y, 64 bytes); now the current time. A document that breaks any rule gives the one
// error "update:release", and nothing of it is kept. Depends on nothing but its arguments.
base::Result<UpdateOffer> readFeed(QByteArrayView document, QByteArrayView publicKey, const QDateTime& now,
                                   Packaging packaging, Processor target);

} // namespace zorv::core
