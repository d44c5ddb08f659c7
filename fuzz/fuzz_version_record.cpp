// A profile's ".version" record as a run may find it: whatever the bytes, a record read names a
// version text and maybe the version before it, and a time of the settings that is a whole
// number of milliseconds. The same bytes as a settings file name the version that wrote it,
// a version text, or nothing.
#include "core/store/profile.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString writer = writtenByIn(bytes);
    check(writer.isEmpty() || isVersionText(writer));
    const std::optional<VersionRecord> record = versionRecordOf(bytes);
    if (!record)
        return 0;
    check(isVersionText(record->version));
    check(record->previous.isEmpty() || isVersionText(record->previous));
    check(!record->settingsTime || *record->settingsTime >= 0);
    return 0;
}
