// A device's stored password value as the secret store hands it back: whatever it holds, the
// reader finds a password only behind the record's own binding and never reads past the value.
#include "base/wiped_text.h"
#include "core/localwall/kvm_password.h"
#include "core/store/own_kvm.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stored(reinterpret_cast<const char*>(data), qsizetype(size));
    zorv::core::OwnKvm record;
    record.id = QStringLiteral("0000000a");
    record.address = QStringLiteral("https://kvm.example");
    const QByteArray binding = zorv::core::passwordBinding(record).value();
    if (const auto two = zorv::core::twoSecretsOf(stored)) {
        if (two->first.size() + two->second.size() >= stored.size() || !two->first.startsWith("ZORV-KVM-2\n"))
            __builtin_trap();
    }
    const std::optional<QByteArray> secret = zorv::core::boundSecretFor(record, stored);
    if (secret && !secret->startsWith(binding))
        __builtin_trap();
    const zorv::base::WipedText password = zorv::core::passwordFor(record, stored);
    if (!password.isEmpty() && !secret)
        __builtin_trap();
    return 0;
}
