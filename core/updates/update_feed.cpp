#include "core/updates/update_feed.h"

#include "core/json/json_value.h"
#include "core/updates/release_version.h"
#include "core/updates/update_addresses.h"
#include "platform/crypto.h"

#include <QCoreApplication>
#include <QSet>

#include <optional>

namespace zorv::core {

namespace {

constexpr std::int64_t largestPackage = 1073741824;
constexpr qsizetype longestNotes = 16000;
constexpr qint64 publishedAheadSeconds = 300;
constexpr qint64 longestLifeSeconds = 31 * 86400;

base::Error refused()
{
    return base::Error(QStringLiteral("update:release"),
                       QCoreApplication::translate("zorv::core::Updates",
                                                   "The update information is invalid, expired or not signed by Zorv."));
}

// An object whose keys are all different.
bool isPlainObject(const json::Value& value)
{
    if (value.kind != json::Kind::Object)
        return false;
    QSet<QString> keys;
    for (const auto& member : value.members) {
        if (keys.contains(member.key))
            return false;
        keys.insert(member.key);
    }
    return true;
}

// A member's text; the empty text when it is missing or not a string.
QString textOf(const json::Value& object, QStringView key)
{
    const auto* value = object.find(key);
    return value && value->kind == json::Kind::String ? value->text : QString();
}

// A member written as a whole number (no fraction, no exponent) from lowest to highest.
std::optional<std::int64_t> integerOf(const json::Value& object, QStringView key, std::int64_t lowest,
                                      std::int64_t highest)
{
    const auto* value = object.find(key);
    if (!value || value->kind != json::Kind::Number || !value->integral || value->number < double(lowest)
        || value->number > double(highest))
        return std::nullopt;
    return std::int64_t(value->number);
}

// The bytes of a canonical base64 text: the standard alphabet with its padding and nothing
// else, so that encoding the bytes again gives the very same text. Nothing for any other text.
std::optional<QByteArray> canonicalBase64(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
    }
    const QByteArray ascii = text.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != ascii)
        return std::nullopt;
    return decoded.decoded;
}

// A UTC time written as yyyy-MM-ddTHH:mm:ssZ exactly.
std::optional<QDateTime> utcTime(const QString& text)
{
    if (!text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    const QDateTime utc = time.toUTC();
    if (utc.toString(Qt::ISODate) != text)
        return std::nullopt;
    return utc;
}

// 64 lower-case hexadecimal digits as their 32 bytes.
std::optional<QByteArray> digestOf(const QString& text)
{
    if (text.size() != 64)
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    const QByteArray bytes = QByteArray::fromHex(latin);
    if (bytes.size() != 32 || bytes.toHex() != latin)
        return std::nullopt;
    return bytes;
}

bool signedByFeedKey(QByteArrayView payload, QByteArrayView signature, QByteArrayView publicKey)
{
    if (publicKey.size() != 64 || signature.size() != 64)
        return false;
    unsigned char digest[32];
    return platform::sha256(payload, digest)
        && platform::ecdsaP256Verify(reinterpret_cast<const unsigned char*>(publicKey.data()), digest,
                                     reinterpret_cast<const unsigned char*>(signature.data()));
}

// The release the payload's object names, when every rule holds.
std::optional<UpdateOffer> offerOf(const json::Value& release, const QDateTime& now, Packaging packaging,
                                   Processor target)
{
    if (integerOf(release, u"schema", 1, 1) != 1)
        return std::nullopt;
    const auto bytes = integerOf(release, u"bytes", 1, largestPackage);
    if (!bytes || textOf(release, u"product") != QLatin1String("zorv-desktop")
        || textOf(release, u"platform") != platformWord(target, packaging)
        || textOf(release, u"channel") != QLatin1String("stable"))
        return std::nullopt;
    UpdateOffer offer;
    offer.version = textOf(release, u"version");
    offer.notes = textOf(release, u"notes");
    if (!releaseVersion(offer.version) || offer.notes.size() > longestNotes)
        return std::nullopt;
    const auto published = utcTime(textOf(release, u"published"));
    const auto expires = utcTime(textOf(release, u"expires"));
    if (!published || !expires || *published > now.addSecs(publishedAheadSeconds) || *expires <= now
        || *expires <= *published || *expires > published->addSecs(longestLifeSeconds))
        return std::nullopt;
    const QUrl package(textOf(release, u"package"), QUrl::StrictMode);
    if (!isUpdateAddress(package)
        || !package.path(QUrl::FullyDecoded).endsWith(packageEnding(packaging), Qt::CaseInsensitive))
        return std::nullopt;
    const auto digest = digestOf(textOf(release, u"sha256"));
    if (!digest)
        return std::nullopt;
    offer.published = *published;
    offer.expires = *expires;
    offer.package = package;
    offer.bytes = *bytes;
    offer.sha256 = *digest;
    return offer;
}

} // namespace

base::Result<UpdateOffer> readFeed(QByteArrayView document, QByteArrayView publicKey, const QDateTime& now,
                                   Packaging packaging, Processor target)
{
    if (document.size() > maxFeedBytes || !now.isValid())
        return refused();
    const auto outer = json::read(document);
    if (!outer || !isPlainObject(*outer) || outer->members.size() != 2)
        return refused();
    const auto* payloadText = outer->find(u"payload");
    const auto* signatureText = outer->find(u"signature");
    if (!payloadText || payloadText->kind != json::Kind::String || !signatureText
        || signatureText->kind != json::Kind::String)
        return refused();
    const auto payload = canonicalBase64(payloadText->text);
    const auto signature = canonicalBase64(signatureText->text);
    if (!payload || payload->isEmpty() || !signature || signature->isEmpty()
        || !signedByFeedKey(*payload, *signature, publicKey))
        return refused();
    const auto release = json::read(*payload);
    if (!release || !isPlainObject(*release))
        return refused();
    auto offer = offerOf(*release, now.toUTC(), packaging, target);
    if (!offer)
        return refused();
    return std::move(*offer);
}

} // namespace zorv::core
