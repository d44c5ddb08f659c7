// A message of the Janus service on a PiKVM's video line, as the native video run reads it:
// whatever comes, it is one kind, its ids are Janus ids, and a message the reader takes reads
// back alike once written compact again.
#include "core/drivers/kvmd/kvmd_janus.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {

bool isJanusId(qint64 id) { return id >= 0 && id <= 9007199254740991LL; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const JanusMessage message = readJanus(bytes);
    if (message.kind == JanusMessage::invalid)
        return 0;
    check(bytes.size() <= 131072);
    check(isJanusId(message.session) && isJanusId(message.sender) && isJanusId(message.id));
    check(message.hasSender || message.sender == 0);
    check(message.kind == JanusMessage::success || message.id == 0);
    check(message.kind == JanusMessage::event || (!message.fromStreamer && !message.hasJsep && message.sdp.isEmpty()));

    const QByteArray again = QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact);
    const JanusMessage reread = readJanus(again);
    check(reread.kind == message.kind && reread.session == message.session && reread.sender == message.sender
          && reread.id == message.id && reread.transaction == message.transaction && reread.sdp == message.sdp
          && reread.candidate == message.candidate && reread.errorCode == message.errorCode);
    return 0;
}
