#pragma once

#include <QByteArray>

#include <memory>

namespace zorv::base {

// Bytes that several users read at once (a chosen file that the window holds and a worker
// thread reads) in one holder that zeroes them where its last user lets go, on whichever
// thread that is. A copy of the array itself would share its buffer and keep every wipe from
// it, so the users share the holder instead. The bytes are taken: the array given is left
// empty; when its buffer was shared, the holder's copy is its own and the given one is zeroed
// by whoever holds it last.
std::shared_ptr<const QByteArray> sharedWiped(QByteArray&& bytes);

} // namespace zorv::base
