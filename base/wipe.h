#pragma once

#include <QtGlobal>

class QByteArray;
class QString;

namespace zorv::base {

// Zeroes the bytes of a byte array in place. A shared buffer (a copy held elsewhere, or
// static data) is left unchanged: zeroing it would change what the other holders see.
// Size and sharing stay as they were; an empty array is left alone.
void wipe(QByteArray& bytes);

// The same for the UTF-16 units of a string.
void wipe(QString& text);

// Zeroes the units of a text the window handed over in place, shared or not: a text field's
// buffer, which the field and the script engine share with the one it was handed to, and
// which nobody else would zero. Only for a text whose holders are done with it (the field
// has let go of it or is about to); static or raw data is left alone.
void wipeHandedOver(const QString& text);
// The same for bytes handed over to Qt (a header's value, which a request and its copies
// share), once the last of those is done with them.
void wipeHandedOver(const QByteArray& bytes);

// Zeroes length bytes from pointer with stores the optimiser keeps, even when the memory is
// freed right after. A null pointer or a length below 1 does nothing.
void wipe(void* pointer, qint64 length);

// Copies length bytes that the system handed out and zeroes the source. The copy is empty
// when the pointer is null, the length below 1, the length over limit (a limit below 1
// counts as 0) or the copy cannot be made; the source is zeroed in every case it exists.
QByteArray takeWiped(void* pointer, qint64 length, qint64 limit);

// For tests: a function told of every block right after it was zeroed, while its owner
// still holds it (so the test may read it). Empty in the program; set it before the work
// under test starts and clear it after.
using WipeWatcher = void (*)(const void* block, qint64 length);
void setWipeWatcher(WipeWatcher watcher);

} // namespace zorv::base
