#pragma once

#include <QByteArray>

namespace zorv::test {

// Bytes that do not repeat soon, made from the seed: a piece sent twice, lost or out of
// order shows in them.
QByteArray patternOf(qint64 size, quint32 seed);

} // namespace zorv::test
