#include "core/drivers/jetkvm/jetkvm_device_answers.h"

#include "core/json/json_short_text.h"
#include "core/json/json_value.h"
#include "core/rules/jetkvm_number.h"
#include "core/rules/token_shape.h"

#include <cmath>

namespace zorv::core::jetkvm {

namespace {

std::optional<json::Value> objectOf(QByteArrayView body)
{
    base::Result<json::Value> read = json::read(body);
    if (!read || read->kind != json::Kind::Object)
        return std::nullopt;
    return std::move(read).value();
}

} // namespace

std::optional<QByteArray> tokenFrom(const QList<QNetworkCookie>& cookies)
{
    std::optional<QByteArray> found;
    int named = 0;
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.name() != "authToken")
            continue;
        ++named;
        found = cookie.value();
    }
    if (named != 1 || !isTokenShaped(*found))
        return std::nullopt;
    return found;
}

qint64 retryAfterMs(const QByteArray& header, qint64 cap)
{
    bool ok = false;
    const double seconds = QString::fromLatin1(header).trimmed().toDouble(&ok);
    if (!ok || std::isnan(seconds) || seconds <= 0)
        return 0;
    if (std::isinf(seconds) || seconds * 1000 >= double(cap))
        return cap;
    return qint64(seconds * 1000);
}

std::optional<QString> versionFrom(QByteArrayView message)
{
    const std::optional<json::Value> read = objectOf(message);
    if (!read)
        return std::nullopt;
    const json::Value* type = read->find(u"type");
    if (!type || type->kind != json::Kind::String || type->text != u"device-metadata")
        return std::nullopt;
    const json::Value* data = read->find(u"data");
    const json::Value* version = data ? data->find(u"deviceVersion") : nullptr;
    return version ? json::shortText(*version, 40) : QString();
}

std::optional<QString> numberIn(QByteArrayView body)
{
    const std::optional<json::Value> read = objectOf(body);
    if (!read)
        return std::nullopt;
    const json::Value* id = read->find(u"deviceId");
    if (!id || id->kind != json::Kind::String)
        return QString();
    return jetKvmNumberOf(id->text);
}

QString savedNumberIn(QByteArrayView body)
{
    const std::optional<json::Value> read = objectOf(body);
    const json::Value* id = read ? read->find(u"deviceId") : nullptr;
    return id && id->kind == json::Kind::String ? jetKvmSavedNumberOf(id->text) : QString();
}

bool isFresh(QByteArrayView body)
{
    const std::optional<json::Value> read = objectOf(body);
    if (!read)
        return false;
    const json::Value* setUp = read->find(u"isSetup");
    return setUp && setUp->kind == json::Kind::Bool && !setUp->boolean;
}

} // namespace zorv::core::jetkvm
