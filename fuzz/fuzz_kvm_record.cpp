// One entry of settings.json's "kvms": a record read from it is written back and read the same.
#include "core/store/own_kvm.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>

using namespace zorv::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const KvmRead read = kvmFromJson(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    if (!read.kvm)
        return 0;
    if (read.keepWritten)
        __builtin_trap();
    const KvmRead again = kvmFromJson(kvmToJson(*read.kvm));
    if (!again.kvm || !(*again.kvm == *read.kvm))
        __builtin_trap();
    return 0;
}
