// fuzz-max-len: 16384
// The ".sign-ins" file whole, as a run may find it: its outer layer read, its sealed inner text
// opened with a key this fuzzer holds (the seeds are sealed under it) and its entries read.
// Whatever the bytes, the outer layer gives bytes or one of its two reasons to set the file
// aside, and entries come only from a text that opened.
#include "core/secrets/pacing_file.h"
#include "core/secrets/secret_key.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr QByteArrayView label = "zorv-sign-in-pacing:1";

zorv::core::SecretKey fuzzKey()
{
    zorv::core::SecretKey key;
    std::fill(key.bytes.begin(), key.bytes.end(), char(0x5a));
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zorv::core;
    using zorv::fuzz::check;
    static const SecretKey key = fuzzKey();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto outer = PacingFile::sealedOf(bytes);
    if (!outer) {
        check(outer.error().is("damaged") || outer.error().is("version"));
        return 0;
    }
    const auto inner = key.open(outer->nonce, outer->sealed, label);
    if (!inner)
        return 0;
    if (const auto entries = PacingFile::entriesOf(inner->view())) {
        for (const PacingFile::Entry& entry : *entries)
            check(entry.digest.size() == 32 && entry.noes >= 0 && entry.silent >= 0 && entry.until >= 0);
    }
    return 0;
}
