#include "core/drivers/jetkvm/jetkvm_wire.h"

#include "core/drivers/jetkvm/jetkvm_device_answers.h"
#include "core/json/json_short_text.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace zorv::core::jetkvm {

namespace {

std::optional<json::Value> objectOf(QByteArrayView text)
{
    base::Result<json::Value> read = json::read(text);
    if (!read || read->kind != json::Kind::Object)
        return std::nullopt;
    return std::move(read).value();
}

bool isString(const json::Value* value)
{
    return value && value->kind == json::Kind::String;
}

char byteOf(int value)
{
    return char(quint8(value));
}

} // namespace

QByteArray offerMessage(const QByteArray& sdp)
{
    const QJsonObject inner{{"sdp", QString::fromUtf8(sdp)}, {"type", "offer"}};
    const QByteArray sd = QJsonDocument(inner).toJson(QJsonDocument::Compact).toBase64();
    const QJsonObject outer{{"data", QJsonObject{{"sd", QString::fromLatin1(sd)}}}, {"type", "offer"}};
    return QJsonDocument(outer).toJson(QJsonDocument::Compact);
}

Signal readSignal(QByteArrayView text)
{
    Signal signal;
    const std::optional<json::Value> message = objectOf(text);
    if (!message)
        return signal;
    const json::Value* type = message->find(u"type");
    if (!type) {
        const json::Value* error = message->find(u"error");
        if (!error)
            return signal;
        switch (error->kind) {
        case json::Kind::Null:
            return signal;
        case json::Kind::Bool:
            if (!error->boolean)
                return signal;
            break;
        case json::Kind::String:
            if (error->text.isEmpty())
                return signal;
            signal.reason = shortTextOf(error, 200);
            break;
        case json::Kind::Number:
            signal.reason = shortTextOf(error, 200);
            break;
        default:
            break;
        }
        signal.kind = Signal::refusal;
        return signal;
    }
    if (!isString(type))
        return signal;
    const json::Value* data = message->find(u"data");
    if (type->text == u"answer") {
        signal.kind = Signal::answer;
        signal.readable = false;
        if (!isString(data) || data->text.size() > 262144)
            return signal;
        const auto decoded = QByteArray::fromBase64Encoding(data->text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || !std::all_of(data->text.begin(), data->text.end(), [](QChar c) { return c.unicode() < 128; }))
            return signal;
        const std::optional<json::Value> inner = objectOf(*decoded);
        const json::Value* sdp = inner ? inner->find(u"sdp") : nullptr;
        if (!isString(sdp) || sdp->text.isEmpty())
            return signal;
        signal.readable = true;
        signal.bytes = sdp->text.toUtf8();
        return signal;
    }
    if (type->text == u"new-ice-candidate") {
        const json::Value* candidate =
            data && data->kind == json::Kind::Object ? data->find(u"candidate") : nullptr;
        if (!isString(candidate))
            return signal;
        signal.kind = Signal::candidate;
        signal.bytes = candidate->text.toUtf8();
    }
    return signal;
}

bool saysTakenOver(QByteArrayView text)
{
    if (!text.contains(QByteArrayView("otherSessionConnected")))
        return false;
    const std::optional<json::Value> message = objectOf(text);
    const json::Value* method = message ? message->find(u"method") : nullptr;
    return isString(method) && method->text == u"otherSessionConnected";
}

QByteArray rpcRequest(qint64 id, const QString& method, const QJsonObject& params)
{
    const QJsonObject request{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

RpcMessage readRpc(QByteArrayView text)
{
    RpcMessage message;
    std::optional<json::Value> read = objectOf(text);
    if (!read)
        return message;
    const json::Value* id = read->find(u"id");
    if (id && id->kind == json::Kind::Number) {
        if (!id->integral || id->number < 1 || id->number > 9e15)
            return message;
        message.kind = RpcMessage::answer;
        message.id = qint64(id->number);
        const json::Value* error = read->find(u"error");
        if (error && error->kind != json::Kind::Null) {
            message.failed = true;
            if (error->kind == json::Kind::Object) {
                message.errorText = shortTextOf(error->find(u"data"), 200);
                if (message.errorText.isEmpty())
                    message.errorText = shortTextOf(error->find(u"message"), 200);
            } else {
                message.errorText = shortTextOf(error, 200);
            }
            return message;
        }
        if (const json::Value* result = read->find(u"result"))
            message.result = *result;
        return message;
    }
    const json::Value* method = read->find(u"method");
    if (!isString(method))
        return message;
    message.kind = RpcMessage::event;
    message.method = method->text;
    if (const json::Value* params = read->find(u"params"))
        message.params = *params;
    return message;
}

QString shortTextOf(const json::Value* value, int limit)
{
    return value ? json::shortText(*value, limit) : QString();
}

QByteArray hidHandshake()
{
    return QByteArray("\x01\x01", 2);
}

QByteArray hidKeyboard(int modifier, const QList<int>& keys)
{
    QByteArray bytes;
    bytes.append(char(0x02)).append(byteOf(modifier));
    for (int key : keys.first(std::min<qsizetype>(keys.size(), 6)))
        bytes.append(byteOf(key));
    return bytes;
}

QByteArray hidAbsolute(int x, int y, int buttons)
{
    const quint32 cx = quint32(std::clamp(x, 0, 32767));
    const quint32 cy = quint32(std::clamp(y, 0, 32767));
    QByteArray bytes(10, 0);
    bytes[0] = char(0x03);
    for (int i = 0; i < 4; ++i) {
        bytes[1 + i] = char((cx >> (24 - 8 * i)) & 0xff);
        bytes[5 + i] = char((cy >> (24 - 8 * i)) & 0xff);
    }
    bytes[9] = byteOf(buttons);
    return bytes;
}

QByteArray hidSingleKey(int usage, bool down)
{
    QByteArray bytes(3, 0);
    bytes[0] = char(0x05);
    bytes[1] = byteOf(usage);
    bytes[2] = char(down ? 1 : 0);
    return bytes;
}

QByteArray hidRelative(int dx, int dy, int buttons)
{
    QByteArray bytes(4, 0);
    bytes[0] = char(0x06);
    bytes[1] = char(qint8(std::clamp(dx, -127, 127)));
    bytes[2] = char(qint8(std::clamp(dy, -127, 127)));
    bytes[3] = byteOf(buttons);
    return bytes;
}

QByteArray hidKeepAlive()
{
    return QByteArray(1, char(0x09));
}

HidMessage readHid(QByteArrayView bytes)
{
    HidMessage message;
    if (bytes.size() < 2)
        return message;
    const quint8 type = quint8(bytes[0]);
    if (type == 0x01) {
        message.kind = HidMessage::handshake;
        message.version = quint8(bytes[1]);
    } else if (type == 0x33) {
        message.kind = HidMessage::keysDown;
        message.modifier = quint8(bytes[1]);
        for (qsizetype i = 2; i < std::min<qsizetype>(bytes.size(), 8); ++i) {
            if (quint8(bytes[i]) != 0)
                message.keys.append(quint8(bytes[i]));
        }
    }
    return message;
}

} // namespace zorv::core::jetkvm
