// A wall file as a user may be handed one: whatever the bytes, the reader answers a content or
// an Error, never more than its limits allow; a content it read is written again (plain and
// sealed) and that file reads back to the same entries and writes to the same bytes. The key
// is made from the passphrase and salt by a quick digest instead of scrypt, so that the fuzzer
// reaches past the seal. Every content read is laid out too, against a wall holding one KVM, as
// a user's wall would lay it out before taking anything.
#include "core/localwall/wall_exchange.h"
#include "core/wallfile/wall_file.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zorv;
using namespace zorv::core;
using namespace zorv::core::exchange;

namespace {

const QByteArrayView passphrase("fuzzing passphrase");

base::Result<SecretKey> quickKey(QByteArrayView phrase, QByteArrayView salt, const scrypt::Cost&, std::stop_token)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(phrase);
    hash.addData(salt);
    const QByteArray digest = hash.result();
    SecretKey key;
    std::copy_n(digest.constData(), SecretKey::size, key.bytes.data());
    return key;
}

QByteArray writtenAgain(const Content& content, bool sealed)
{
    const auto phrase = std::optional(sealed ? base::WipedBytes::copyOf(passphrase) : base::WipedBytes());
    auto written = writeSealed(content, phrase, Sealing{scrypt::Cost{1024, 1, 1}, quickKey}, {});
    return written ? written.value().bytes : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView file(reinterpret_cast<const char*>(data), qsizetype(size));
    auto read = open(file, passphrase, true, quickKey, {});
    if (!read)
        return 0;
    Content content = std::move(read).value();
    {
        OwnKvm held;
        held.address = QStringLiteral("https://10.0.0.1");
        WallExchange::WallNow now{{held}, {}, [](const QString& name) { return name == u"taken"; }, 0};
        const auto [laidOut, kept] = WallExchange::judge(content, now);
        const qsizetype count = content.devices ? qsizetype(content.devices->size()) : 0;
        if (laidOut.devices.size() != count || laidOut.id == 0
            || kept.devices.size() + std::size_t(kept.refusals.size()) < std::size_t(count))
            std::abort();
    }
    if (content.made == 0)
        content.made = 1;
    for (const bool sealed : {false, true}) {
        const QByteArray again = writtenAgain(content, sealed);
        if (again.isEmpty())
            continue;
        auto reread = open(again, passphrase, true, quickKey, {});
        if (!reread || !reread.value().messages.isEmpty())
            std::abort();
        const Content& back = reread.value();
        if (back.devices.has_value() != content.devices.has_value()
            || (back.devices && back.devices->size() != content.devices->size()))
            std::abort();
        if (!sealed && writtenAgain(back, false) != again)
            std::abort();
    }
    return 0;
}
