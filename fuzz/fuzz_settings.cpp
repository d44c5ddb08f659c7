// settings.json as a whole, as read at start: any bytes give the defaults-filled record or
// nothing, within the file's bounds, and what is written reads back the same and whole.
#include "core/store/settings_file.h"
#include "core/store/settings_values.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace zorv::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool whole = false;
    const auto read = readSettingsBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), whole);
    if (!read)
        return 0;
    if (read->kvms.size() + read->kept_kvms.size() > kvmsHeld)
        __builtin_trap();
    if (kvmsLeftOut(*read) > 0)
        __builtin_trap();
    // Written once, the record reads back as written ever after (the first writing may
    // round what the file held, such as a time's milliseconds).
    const auto writeAndRead = [](const SettingsValues& values) {
        bool whole = false;
        return readSettingsBytes(QJsonDocument(settingsObject(values)).toJson(QJsonDocument::Compact), whole);
    };
    const auto once = writeAndRead(*read);
    if (!once)
        __builtin_trap();
    const auto twice = writeAndRead(*once);
    if (!twice || !(*twice == *once))
        __builtin_trap();
    // What the program writes, its next read holds whole: nothing of it is ever put aside.
    bool onceWhole = false;
    QStringList dropped;
    if (!readSettingsBytes(QJsonDocument(settingsObject(*read)).toJson(QJsonDocument::Compact), onceWhole, dropped)
        || !dropped.isEmpty())
        __builtin_trap();
    return 0;
}
