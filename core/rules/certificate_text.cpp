#include "core/rules/certificate_text.h"

#include "core/rules/base64_strict.h"
#include "core/rules/names.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <QSslCertificate>

namespace zorv::core::exchange {

namespace {

using Reading = std::optional<std::pair<QString, QByteArray>>;

constexpr qsizetype longestText = 20000;
constexpr qsizetype longestDer = 20000;
constexpr int deepestNesting = 25;
constexpr qsizetype readingsRemembered = 64;
const QLatin1String opening("-----BEGIN CERTIFICATE-----");
const QLatin1String closing("-----END CERTIFICATE-----");

// How many DER elements the bytes hold end to end; nothing when they are not well formed
// or nest 25 deep.
std::optional<int> countDerElements(QByteArrayView bytes, int depth)
{
    if (depth >= deepestNesting)
        return std::nullopt;
    int count = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 2)
            return std::nullopt;
        const auto tag = static_cast<unsigned char>(bytes[at]);
        if ((tag & 0x1F) == 0x1F)
            return std::nullopt;
        const auto first = static_cast<unsigned char>(bytes[at + 1]);
        at += 2;
        qsizetype length = first;
        if (first >= 0x80) {
            const int lengthBytes = first & 0x7F;
            if (lengthBytes < 1 || lengthBytes > 4 || bytes.size() - at < lengthBytes)
                return std::nullopt;
            if (bytes[at] == 0)
                return std::nullopt;
            length = 0;
            for (int i = 0; i < lengthBytes; ++i)
                length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
            at += lengthBytes;
            if (length < 0x80)
                return std::nullopt;
        }
        if (length > bytes.size() - at)
            return std::nullopt;
        if ((tag & 0x20) && !countDerElements(bytes.sliced(at, length), depth + 1))
            return std::nullopt;
        at += length;
        ++count;
    }
    return count;
}

std::optional<QByteArray> readPem(const QString& text)
{
    if (text.size() > longestText)
        return std::nullopt;
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return std::nullopt;
    }
    const QString trimmed = trimmedText(text);
    if (trimmed.size() < opening.size() + closing.size() || !trimmed.startsWith(opening) || !trimmed.endsWith(closing))
        return std::nullopt;
    QByteArray body;
    for (const QChar c : QStringView(trimmed).sliced(opening.size(), trimmed.size() - opening.size() - closing.size())) {
        if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char(' '))
            body += char(c.unicode());
    }
    const std::optional<QByteArray> der = strictBase64(QString::fromLatin1(body), longestDer);
    if (!der || der->size() > longestDer || der->size() <= 3 || der->at(0) != 0x30)
        return std::nullopt;
    const std::optional<int> elements = countDerElements(*der, 0);
    if (!elements || *elements != 1)
        return std::nullopt;
    return der;
}

std::pair<QString, QByteArray> pemOf(const QByteArray& der)
{
    const QByteArray base64 = der.toBase64();
    QString text = opening + QLatin1Char('\n');
    for (qsizetype at = 0; at < base64.size(); at += 64)
        text += QString::fromLatin1(base64.mid(at, 64)) + QLatin1Char('\n');
    text += closing + QLatin1Char('\n');
    return {text, QCryptographicHash::hash(der, QCryptographicHash::Sha256)};
}

Reading readCertificate(const QString& text)
{
    const std::optional<QByteArray> der = readPem(text);
    if (!der || QSslCertificate(*der, QSsl::Der).isNull())
        return std::nullopt;
    std::pair<QString, QByteArray> normal = pemOf(*der);
    if (normal.first.size() > longestText)
        return std::nullopt;
    return normal;
}

} // namespace

Reading certificateFromPem(const QString& pem)
{
    if (pem.size() > longestText)
        return std::nullopt;
    static QMutex mutex;
    static QHash<QString, Reading> readings;
    {
        const QMutexLocker lock(&mutex);
        const auto found = readings.constFind(pem);
        if (found != readings.constEnd())
            return *found;
    }
    Reading reading = readCertificate(pem);
    const QMutexLocker lock(&mutex);
    // A small memory is enough: the same few certificates come back on every settings read.
    if (readings.size() >= readingsRemembered)
        readings.clear();
    readings.insert(pem, reading);
    return reading;
}

bool certificateTooLong(const QString& pem)
{
    const std::optional<QByteArray> der = readPem(pem);
    return der && pemOf(*der).first.size() > longestText;
}

} // namespace zorv::core::exchange
