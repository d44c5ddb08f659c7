// One entry of settings.json's "windows": whatever is read is written back and read the same.
#include "core/store/wall_window.h"

#include <QByteArray>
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
    const WallWindow window = readWallWindow(QJsonValue(document.object()));
    if (!(readWallWindow(QJsonValue(wallWindowJson(window))) == window))
        __builtin_trap();
    return 0;
}
