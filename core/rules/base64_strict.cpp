#include "core/rules/base64_strict.h"

namespace zorv::core {

namespace {

int sextet(char16_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::optional<QByteArray> strictBase64(QStringView text, qsizetype mostBytes)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (length > 0 && text[length - 1] == u'=')
        padding = (length > 1 && text[length - 2] == u'=') ? 2 : 1;
    const qsizetype size = length / 4 * 3 - padding;
    if (size > mostBytes)
        return std::nullopt;
    QByteArray out;
    out.reserve(size);
    for (qsizetype at = 0; at < length; at += 4) {
        const bool last = at + 4 == length;
        int values[4];
        for (int i = 0; i < 4; ++i) {
            const char16_t c = text[at + i].unicode();
            if (c == u'=' && last && i >= 4 - padding) {
                values[i] = 0;
                continue;
            }
            values[i] = sextet(c);
            if (values[i] < 0)
                return std::nullopt;
        }
        const unsigned group = (unsigned(values[0]) << 18) | (unsigned(values[1]) << 12)
                             | (unsigned(values[2]) << 6) | unsigned(values[3]);
        if (last && padding == 2 && (group & 0xFFFF) != 0)
            return std::nullopt;
        if (last && padding == 1 && (group & 0xFF) != 0)
            return std::nullopt;
        out.append(char(group >> 16));
        if (!last || padding < 2)
            out.append(char((group >> 8) & 0xFF));
        if (!last || padding < 1)
            out.append(char(group & 0xFF));
    }
    return out;
}

} // namespace zorv::core
