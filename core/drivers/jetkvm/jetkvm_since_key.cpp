#include "core/drivers/jetkvm/jetkvm_since_key.h"

namespace zorv::core {

PicturesSinceKey::PicturesSinceKey(qsizetype bytes, qsizetype count)
    : bytesLimit(bytes)
    , countLimit(count)
{
}

void PicturesSinceKey::add(const QByteArray& annexB, bool key, qint64 arrivedUs)
{
    if (key)
        clear();
    else if (pictures.isEmpty())
        return;
    if (pictures.size() >= countLimit || held + annexB.size() > bytesLimit)
        return clear();
    pictures.append({annexB, key, arrivedUs});
    held += annexB.size();
}

void PicturesSinceKey::clear()
{
    pictures = {};
    held = 0;
}

} // namespace zorv::core
