// The record the program leaves beside its settings when it hands a package to the setup
// program, as the next start finds it: whatever the bytes, a record read names a release
// version, a process number the system can have and a processor word of its own.
#include "core/updates/hand_over_record.h"
#include "core/updates/release_version.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<HandOverRecord> record = handOverRecordOf(bytes);
    if (!record)
        return 0;
    check(releaseVersion(record->to).has_value());
    check(record->process >= 1 && record->process <= 4294967295LL);
    check(!record->machine || *record->machine == u"x64" || *record->machine == u"arm64");
    return 0;
}
