// A VNC server's desktop name as its ServerInit sends it: whatever the bytes, the name shown is
// at most 80 UTF-16 units of printable text, one space between words, none at either end, and
// never ends in the first half of a pair.
#include "core/rfb/rfb_reader.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using zorv::fuzz::check;
    const QString name = zorv::core::cleanDesktopName(std::string(reinterpret_cast<const char*>(data), size));
    check(name.size() <= 80);
    check(name == name.simplified());
    check(!name.contains(QStringLiteral("  ")));
    check(name.isEmpty() || !name.back().isHighSurrogate());
    for (qsizetype at = 0; at < name.size(); ++at) {
        const QChar c = name.at(at);
        if (c.isHighSurrogate() && at + 1 < name.size() && name.at(at + 1).isLowSurrogate()) {
            check(QChar::isPrint(QChar::surrogateToUcs4(c, name.at(at + 1))));
            ++at;
            continue;
        }
        check(c.isPrint());
    }
    return 0;
}
