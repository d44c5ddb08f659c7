// One answer body of a JetKVM, read by the reader of its number at sign-in: whatever it
// holds, a number is in the wall's form.
#include "core/drivers/jetkvm/jetkvm_device_answers.h"
#include "core/rules/names.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArrayView body(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace zorv::core;
    if (const auto number = jetkvm::numberIn(body); number && !number->isEmpty()) {
        if (!isDeviceNumber(*number) || !number->startsWith(u"jetkvm:"))
            __builtin_trap();
    }
    return 0;
}
