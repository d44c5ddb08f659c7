#include "core/records/own_actions_parts.h"

#include "base/wipe.h"
#include "base/wiped_bytes.h"
#include "core/actions/own_action.h"
#include "core/records/own_actions.h"
#include "core/secrets/random_bytes.h"
#include "core/secrets/secret_store.h"

#include <QStringDecoder>

namespace zorv::core {
namespace {

constexpr qsizetype chunkBytes = 2500;
constexpr int mostChunks = 4;
constexpr qint64 readRoom = 10000;
const QByteArray firstLine = QByteArrayLiteral("ZORV-ACTION-1");

QString entryName(const QString& id, QChar letter, int number)
{
    return QStringLiteral("action:") + id + u':' + letter + QString::number(number);
}

// The chunk's three lines split from its rest; nothing when it lacks them.
struct Chunk {
    QByteArrayView id;
    QByteArrayView stamp;
    int number = 0;
    int total = 0;
    QByteArrayView rest;
};

std::optional<Chunk> chunkOf(QByteArrayView bytes)
{
    const qsizetype first = bytes.indexOf('\n');
    if (first < 0 || bytes.first(first) != firstLine)
        return std::nullopt;
    const qsizetype second = bytes.indexOf('\n', first + 1);
    if (second < 0)
        return std::nullopt;
    const qsizetype third = bytes.indexOf('\n', second + 1);
    if (third < 0 || third - second - 1 != 20)
        return std::nullopt;
    const QByteArrayView line = bytes.sliced(second + 1, 20);
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
    if (line[16] != ' ' || line[18] != '/' || digit(line[17]) < 0 || digit(line[19]) < 0)
        return std::nullopt;
    return Chunk{bytes.sliced(first + 1, second - first - 1), line.first(16), digit(line[17]),
                 digit(line[19]), bytes.sliced(third + 1)};
}

} // namespace

qsizetype codePointsOf(QStringView text)
{
    qsizetype count = text.size();
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
            --count;
    return count;
}

namespace savedtext {

base::Result<QString> keep(SecretStore& secrets, const QString& id, QChar letter, QByteArrayView utf8)
{
    quint64 drawn = 0;
    if (base::Result<void> random = randomBytes(&drawn, sizeof drawn); !random)
        return random.takeError();
    const QByteArray stamp = QByteArray::number(drawn, 16).rightJustified(16, '0');
    const int total = int((utf8.size() + chunkBytes - 1) / chunkBytes);
    for (int number = 1; number <= total; ++number) {
        const QByteArrayView part = utf8.sliced((number - 1) * chunkBytes).first(
            std::min(chunkBytes, utf8.size() - (number - 1) * chunkBytes));
        QByteArray chunk;
        chunk.reserve(64 + part.size());
        chunk.append(firstLine).append('\n').append(id.toLatin1()).append('\n').append(stamp)
            .append(' ').append(QByteArray::number(number)).append('/').append(QByteArray::number(total))
            .append('\n').append(part);
        base::Result<void> kept = secrets.keep(entryName(id, letter, number), chunk);
        base::wipe(chunk);
        chunk.clear();
        if (!kept) {
            forgetLetter(secrets, id, letter);
            return kept.takeError();
        }
    }
    for (int number = total + 1; number <= mostChunks; ++number)
        secrets.forget(entryName(id, letter, number));
    return QString(QString(letter) + u':' + QString::fromLatin1(stamp));
}

void forgetLetter(SecretStore& secrets, const QString& id, QChar letter)
{
    for (int number = 1; number <= mostChunks; ++number)
        secrets.forget(entryName(id, letter, number));
}

std::optional<QString> read(SecretStore& secrets, const OwnAction& action)
{
    if (action.kind != ActionKind::Text || !OwnActions::isTextKey(action.textKey))
        return std::nullopt;
    const QChar letter = action.textKey[0];
    const QByteArray stamp = action.textKey.mid(2).toLatin1();
    const QByteArray id = action.id.toLatin1();
    base::WipedBytes text(readRoom);
    int total = 0;
    for (int number = 1; total == 0 || number <= total; ++number) {
        QByteArray fetched = secrets.find(entryName(action.id, letter, number));
        const std::optional<Chunk> chunk = chunkOf(fetched);
        bool good = chunk && chunk->id == id && chunk->stamp == stamp && chunk->number == number
                    && chunk->total >= 1 && chunk->total <= mostChunks
                    && (total == 0 || chunk->total == total);
        if (good) {
            total = chunk->total;
            const qsizetype size = chunk->rest.size();
            good = size >= 1 && size <= chunkBytes && (number == total || size == chunkBytes)
                   && text.append(chunk->rest);
        }
        base::wipe(fetched);
        fetched.clear();
        if (!good)
            return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(text.view());
    if (decoder.hasError() || !isTypableText(decoded)) {
        base::wipe(decoded);
        return std::nullopt;
    }
    return decoded;
}

} // namespace savedtext
} // namespace zorv::core
