#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <QtGlobal>

namespace zorv::core::lockrecord {

// The app lock's record as it is kept in the secret store: the magic 00 "ZORV" 01, the length
// L of the JSON text (32-bit big-endian), the compact JSON object, then one zero byte when L
// is even and two when it is odd, so the frame's length is always odd.
inline constexpr qsizetype mostJson = 2560;

QByteArray frame(const QJsonObject& record);
// The object of a sound frame; an empty object for anything else (a frame of the wrong
// length, magic or padding, L above 2560, a text that is no JSON object).
QJsonObject unframe(QByteArrayView bytes);

// The wait in seconds that a count of wrong tries calls for: 0, then 1, 2, 4 … 256, then 300.
qint64 waitFor(int failures);

// Whether a stored record is whole and of this version (the salt and verifier of the right
// lengths, the switches bools, the counts in range).
bool isSound(const QJsonObject& record);
QByteArray saltOf(const QJsonObject& record);
QByteArray verifierOf(const QJsonObject& record);

// Equal when both hold exactly 32 bytes that are all the same; the same steps for any bytes.
bool sameKey(QByteArrayView a, QByteArrayView b);

} // namespace zorv::core::lockrecord
