#pragma once

#include <QString>
#include <QStringView>

namespace zorv::core {

// The number by which this program tells JetKVMs apart, from the "deviceId" a JetKVM gives
// for itself: "jetkvm:" and the first 32 lower-case hexadecimal digits of the SHA-256 of its
// UTF-8. An id of fewer than 8 or more than 64 code points, or of fewer than 4 different ones,
// tells no JetKVM apart: it gives no number (an empty text).
QString jetKvmNumberOf(QStringView deviceId);

// The number this program saved for that id before (the id trimmed, in lower case when that is
// 16 to 64 hexadecimal digits, else the whole SHA-256 of it; none for an empty id or one longer
// than 256 characters), so that a card saved then still knows its JetKVM.
QString jetKvmSavedNumberOf(QStringView deviceId);

} // namespace zorv::core
