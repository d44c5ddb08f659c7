#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace zorv::ui {

// A choice of a list that a box offers: {value, label}.
QVariantMap choice(const QVariant& value, const QString& label);

// A key combination ("ControlLeft,AltLeft,Delete") as a person reads it ("Ctrl+Alt+Del"): each
// code by its short name, "Key" and "Digit" taken off letters and digits, anything else as it
// stands, joined by "+". Empty parts are dropped; nothing is checked.
QString keysLabel(const QString& chord);

// The four held keys of the send-keys box: Ctrl, Alt, Shift, Win.
QVariantList heldKeyChoices();
// The other key of the send-keys box: none, A to Z, 0 to 9, F1 to F12 and sixteen named keys.
QVariantList otherKeyChoices();

} // namespace zorv::ui
