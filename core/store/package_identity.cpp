#include "core/store/package_identity.h"

#include <QString>

namespace zorv::core {

QString packageFamilyName()
{
    // Package identity does not exist on this system: every copy runs unpackaged.
    return {};
}

} // namespace zorv::core
