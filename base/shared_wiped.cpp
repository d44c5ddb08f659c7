#include "base/shared_wiped.h"

#include "base/wipe.h"

namespace zorv::base {

std::shared_ptr<const QByteArray> sharedWiped(QByteArray&& bytes)
{
    auto* held = new QByteArray(std::move(bytes));
    // A buffer shared with another array (or raw data) would not be zeroed: a copy of its own.
    if (!held->isEmpty() && !held->isDetached())
        held->detach();
    bytes = QByteArray();
    return std::shared_ptr<const QByteArray>(held, [](const QByteArray* last) {
        auto* own = const_cast<QByteArray*>(last); // made here as a mutable array
        wipe(*own);
        delete own;
    });
}

} // namespace zorv::base
