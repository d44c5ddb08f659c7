// One answer body of a JetKVM or a Redfish controller, read by every reader of a single
// sign-in: whatever it holds, a number is in the wall's form and every path stays under the
// service root.
#include "core/drivers/jetkvm/jetkvm_device_answers.h"
#include "core/localwall/sign_in_answers.h"
#include "core/rules/names.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace {

void mustStayUnderRoot(const QString& path)
{
    if (!path.startsWith(u"/redfish/v1/") || path.contains(u"/.") || path.contains(u"//"))
        __builtin_trap();
}

} // namespace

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
    if (const auto root = readRedfishRoot(body)) {
        mustStayUnderRoot(root->sessions);
        mustStayUnderRoot(root->systems);
        mustStayUnderRoot(root->managers);
    }
    for (const QString& path : readRedfishMembers(body))
        mustStayUnderRoot(path);
    if (const auto system = readRedfishSystem(body); system && system->number) {
        if (!isDeviceNumber(*system->number) || !system->number->startsWith(u"redfish:"))
            __builtin_trap();
    }
    if (readRedfishFirmware(body).size() > 256)
        __builtin_trap();
    return 0;
}
