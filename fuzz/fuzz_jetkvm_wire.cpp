// fuzz-max-len: 16384
// What a JetKVM sends once a connection is set up: the same bytes read as a signalling message,
// a message of the "rpc" channel (a JSON-RPC answer or event, or the word that its own console
// took over) and a binary "hidrpc" message. Whatever comes, words are short lines, ids are in
// range, keys are at most six usages; an answer's SDP written into an answer message reads back.
#include "core/drivers/jetkvm/jetkvm_wire.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const jetkvm::Signal signal = jetkvm::readSignal(bytes);
    check(signal.reason.size() <= 200 && !signal.reason.contains(u'\n'));
    check(signal.kind == jetkvm::Signal::refusal || signal.reason.isEmpty());
    check(signal.kind != jetkvm::Signal::answer || !signal.readable || !signal.bytes.isEmpty());
    jetkvm::saysTakenOver(bytes);

    const jetkvm::RpcMessage rpc = jetkvm::readRpc(bytes);
    check(rpc.errorText.size() <= 200 && !rpc.errorText.contains(u'\n'));
    check(rpc.kind != jetkvm::RpcMessage::answer || (rpc.id >= 1 && rpc.id <= 9000000000000000LL));
    check(rpc.kind == jetkvm::RpcMessage::answer || (rpc.id == 0 && !rpc.failed));
    check(rpc.kind == jetkvm::RpcMessage::event || (rpc.method.isEmpty() && !rpc.params));

    const jetkvm::HidMessage hid = jetkvm::readHid(bytes);
    check(hid.keys.size() <= 6 && !hid.keys.contains(0));
    check(hid.version >= 0 && hid.version <= 255 && hid.modifier >= 0 && hid.modifier <= 255);
    if (hid.kind == jetkvm::HidMessage::keysDown) {
        const jetkvm::HidMessage again = jetkvm::readHid(bytes.first(std::min<qsizetype>(bytes.size(), 8)));
        check(again.keys == hid.keys);
    }

    // The bytes as the SDP of an answer (text without control characters but line ends and
    // tabs): the answer message carries them back whole.
    const QString sdp = QString::fromUtf8(bytes.data(), bytes.size());
    const bool text = std::none_of(bytes.begin(), bytes.end(), [](char c) {
        return (quint8(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7f;
    });
    if (text && !sdp.isEmpty() && sdp.toUtf8() == bytes) {
        const QByteArray inner = QJsonDocument(QJsonObject{{"sdp", sdp}, {"type", "answer"}}).toJson(QJsonDocument::Compact);
        const QByteArray message = QJsonDocument(QJsonObject{{"type", "answer"}, {"data", QString::fromLatin1(inner.toBase64())}})
                                       .toJson(QJsonDocument::Compact);
        const jetkvm::Signal answer = jetkvm::readSignal(message);
        check(answer.kind == jetkvm::Signal::answer);
        check(answer.readable == (inner.toBase64().size() <= 262144));
        check(!answer.readable || answer.bytes == bytes);
    }
    return 0;
}
