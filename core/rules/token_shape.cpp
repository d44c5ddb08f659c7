#include "core/rules/token_shape.h"

#include <QByteArray>

namespace zorv::core {

bool isTokenShaped(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 512)
        return false;
    for (const char c : value) {
        const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '_' && c != '~' && c != '+' && c != '/' && c != '=' && c != '-')
            return false;
    }
    return true;
}

} // namespace zorv::core
