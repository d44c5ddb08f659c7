#include "core/updates/release_version.h"

namespace zorv::core {

std::optional<ReleaseVersion> releaseVersion(QStringView text)
{
    int numbers[3] = {};
    qsizetype at = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != QLatin1Char('.'))
                return std::nullopt;
            ++at;
        }
        const qsizetype start = at;
        int value = 0;
        while (at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9')) {
            if (at - start == 5)
                return std::nullopt;
            value = value * 10 + (text[at].unicode() - '0');
            ++at;
        }
        const qsizetype digits = at - start;
        if (digits == 0 || (digits > 1 && text[start] == QLatin1Char('0')) || value > 65535)
            return std::nullopt;
        numbers[part] = value;
    }
    if (at != text.size())
        return std::nullopt;
    return ReleaseVersion{numbers[0], numbers[1], numbers[2]};
}

} // namespace zorv::core
