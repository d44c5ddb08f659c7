#include "core/secrets/lock_record.h"

#include "base/wipe.h"
#include "core/json/json_value.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zorv::core::lockrecord {

namespace {

constexpr char magic[6] = {0x00, 'Z', 'O', 'R', 'V', 0x01};

QJsonValue jsonOf(const core::json::Value& value)
{
    using core::json::Kind;
    switch (value.kind) {
    case Kind::Null:
        return QJsonValue::Null;
    case Kind::Bool:
        return value.boolean;
    case Kind::Number:
        return value.number;
    case Kind::String:
        return value.text;
    case Kind::Array: {
        QJsonArray items;
        for (const auto& item : value.items)
            items.append(jsonOf(item));
        return items;
    }
    case Kind::Object: {
        QJsonObject members;
        for (const auto& member : value.members)
            members.insert(member.key, jsonOf(member.value)); // the last of a repeated key wins
        return members;
    }
    }
    return QJsonValue::Null;
}

bool isBool(const QJsonObject& record, const char* key)
{
    return record.value(QLatin1String(key)).isBool();
}

bool numberIn(const QJsonValue& value, double least, double most)
{
    return value.isDouble() && value.toDouble() >= least && value.toDouble() <= most;
}

QByteArray decoded(const QJsonObject& record, const char* key)
{
    const QJsonValue value = record.value(QLatin1String(key));
    if (!value.isString())
        return {};
    const auto result = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
}

} // namespace

QByteArray frame(const QJsonObject& record)
{
    QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Compact);
    const quint32 length = quint32(json.size());
    const int padding = length % 2 == 0 ? 1 : 2;
    QByteArray framed(10 + json.size() + padding, 0);
    std::memcpy(framed.data(), magic, 6);
    framed[6] = char(length >> 24);
    framed[7] = char(length >> 16);
    framed[8] = char(length >> 8);
    framed[9] = char(length);
    std::memcpy(framed.data() + 10, json.constData(), json.size());
    base::wipe(json);
    return framed;
}

QJsonObject unframe(QByteArrayView bytes)
{
    if (bytes.size() <= 12 || bytes.size() % 2 == 0 || std::memcmp(bytes.data(), magic, 6) != 0)
        return {};
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    const quint32 length = quint32(raw[6]) << 24 | quint32(raw[7]) << 16 | quint32(raw[8]) << 8 | raw[9];
    if (length > mostJson)
        return {};
    const qsizetype padding = length % 2 == 0 ? 1 : 2;
    if (bytes.size() != 10 + qsizetype(length) + padding)
        return {};
    for (qsizetype i = 10 + length; i < bytes.size(); ++i) {
        if (raw[i] != 0)
            return {};
    }
    auto value = core::json::read(bytes.sliced(10, length));
    if (!value.ok() || value->kind != core::json::Kind::Object)
        return {};
    return jsonOf(*value).toObject();
}

qint64 waitFor(int failures)
{
    if (failures < 1)
        return 0;
    return qMin<qint64>(qint64(1) << qMin(failures - 1, 9), 300);
}

bool isSound(const QJsonObject& record)
{
    const QJsonValue version = record.value(QLatin1String("v"));
    if (!version.isDouble() || version.toDouble() != 1)
        return false;
    if (record.value(QLatin1String("reset")).toBool(false))
        return false;
    if (saltOf(record).size() != 16 || verifierOf(record).size() != 32)
        return false;
    if (!isBool(record, "automatic") || !isBool(record, "locked") || !isBool(record, "screen"))
        return false;
    if (!numberIn(record.value(QLatin1String("failures")), 0, 30))
        return false;
    if (!numberIn(record.value(QLatin1String("next")), 0, 1e300))
        return false;
    const QJsonValue last = record.value(QLatin1String("last"));
    return last.isUndefined() || numberIn(last, 0, 1e300);
}

QByteArray saltOf(const QJsonObject& record)
{
    return decoded(record, "salt");
}

QByteArray verifierOf(const QJsonObject& record)
{
    return decoded(record, "verifier");
}

bool sameKey(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != 32 || b.size() != 32)
        return false;
    unsigned char sum = 0;
    for (int i = 0; i < 32; ++i)
        sum |= static_cast<unsigned char>(a[i] ^ b[i]);
    return sum == 0;
}

} // namespace zorv::core::lockrecord
