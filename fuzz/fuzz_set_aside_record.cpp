// fuzz-max-len: 65536
// The set-aside record the setup program leaves in an install folder while it updates it, as a
// killed setup may leave it: whatever the bytes, a record read holds only safe relative names
// and one ending of its form, and written again it reads back to the same record.
#include "core/updates/set_aside_record.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<SetAsideRecord> record = parseSetAsideRecord(bytes);
    if (!record)
        return 0;
    check(record->ending == ".old-update" || (record->ending.size() == 13 && record->ending.endsWith(".old-update")));
    for (const QList<QByteArray>* names : {&record->asides, &record->copies})
        for (const QByteArray& name : *names)
            check(isSafeRelativeName(name) && !name.startsWith('/') && !name.split('/').contains(".."));
    const QByteArray first = bytes.left(bytes.indexOf('\n')).replace('\r', QByteArray());
    const std::optional<SetAsideRecord> back = parseSetAsideRecord(setAsideRecordText(first, *record));
    check(back && *back == *record);
    return 0;
}
