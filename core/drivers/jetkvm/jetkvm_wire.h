#pragma once

#include "core/json/json_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What travels between this program and a JetKVM once a connection is set up: the signalling
// messages, the JSON-RPC messages of the "rpc" channel and the binary messages of "hidrpc".
// Readers never fail: what cannot be read is none.
namespace zorv::core::jetkvm {

// Signalling.

// The offer message: {"data":{"sd":S},"type":"offer"}, S the Base64 of {"sdp":..,"type":"offer"}.
QByteArray offerMessage(const QByteArray& sdp);

struct Signal {
    enum Kind { nothing, answer, candidate, refusal };
    Kind kind = nothing;
    QByteArray bytes;   // answer: the SDP; candidate: the candidate line
    bool readable = true; // answer: false when its SDP could not be read
    QString reason;     // refusal: empty when it gave none
};
Signal readSignal(QByteArrayView text);

// Whether a text message of the "rpc" channel says that the JetKVM's own console took over.
bool saysTakenOver(QByteArrayView text);

// JSON-RPC.

// The request {"id":id,"jsonrpc":"2.0","method":..,"params":..} written compactly.
QByteArray rpcRequest(qint64 id, const QString& method, const QJsonObject& params);

struct RpcMessage {
    enum Kind { nothing, answer, event };
    Kind kind = nothing;
    qint64 id = 0;                 // answer
    bool failed = false;           // answer: it carries "error"
    QString errorText;             // answer with "error": the JetKVM's words, maybe empty
    json::Value result;            // answer without "error"
    QString method;                // event
    std::optional<json::Value> params; // event
};
RpcMessage readRpc(QByteArrayView text);

// A JSON value as one short line of text: a string, or a number, made one line of at most
// `limit` characters; empty for anything else.
QString shortTextOf(const json::Value* value, int limit);

// "hidrpc".

QByteArray hidHandshake();
QByteArray hidKeyboard(int modifier, const QList<int>& keys);
QByteArray hidAbsolute(int x, int y, int buttons);
QByteArray hidSingleKey(int usage, bool down);
QByteArray hidRelative(int dx, int dy, int buttons);
QByteArray hidKeepAlive();

struct HidMessage {
    enum Kind { nothing, handshake, keysDown };
    Kind kind = nothing;
    int version = 0;      // handshake
    int modifier = 0;     // keysDown
    QList<int> keys;      // keysDown: the non-zero usages, at most six
};
HidMessage readHid(QByteArrayView bytes);

} // namespace zorv::core::jetkvm
