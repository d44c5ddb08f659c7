#include "core/json/json_value.h"

namespace zorv::core::json {

const Value* Value::find(QStringView key) const
{
    if (kind != Kind::Object)
        return nullptr;
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (QStringView(it->key) == key)
            return &it->value;
    return nullptr;
}

} // namespace zorv::core::json
