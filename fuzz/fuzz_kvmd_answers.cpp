// A kvmd answer as the device sends it, read by every answer reader: the envelope check, and
// the readers of a look, its switch ports and its wake targets over the "result" object (or
// the whole document when it has none). The bytes as text also go through the short-text
// and key-combination readers.
#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/wall/wall_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QSize>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    kvmdResult(bytes);
    const QString text = QString::fromUtf8(bytes);
    for (int limit : {0, 1, 3, 40, 80})
        if (jsonShortText(QJsonValue(text), limit).size() > limit)
            std::abort();
    keysHoldPower(text);

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return 0;
    const QJsonObject whole = document.object();
    const QJsonObject result = whole.value(QLatin1String("result")).isObject()
                                   ? whole.value(QLatin1String("result")).toObject() : whole;
    kvmd::Looked looked;
    looked.streamer = result;
    looked.info = result;
    looked.hid = result;
    looked.atx = result;
    std::tie(looked.model, looked.version) = kvmdModelAndVersion(result);
    looked.ports = kvmdPorts(result);
    if (looked.ports && (looked.ports->first.size() > 16 || looked.ports->second >= looked.ports->first.size()))
        std::abort();
    const Status status = kvmdLookStatus(looked);
    if (status.video.width < 0 || status.video.width > 100000 || status.about.model.size() > 40)
        std::abort();
    if (const auto width = kvmdStreamWidth(result); width && (*width < 1 || *width > 100000))
        std::abort();
    for (const WakeTarget& target : kvmdWakeTargets(result))
        if (!isMacAddress(target.mac) || target.name.size() > 80)
            std::abort();
    for (const QJsonValue& v : result)
        jsonShortText(v, 40);
    isShowablePictureSize(QSize(status.video.width, status.video.height));
    return 0;
}
