#pragma once

#include "base/result.h"

#include <QString>

#include <optional>

class QJsonObject;
class QJsonValue;

namespace zorv::core {

// What a saved action does: press a key combination, or type a text.
enum class ActionKind { Keys, Text };

// A saved action as views, walls and the server client see it: no text, no text key.
struct SavedAction {
    QString id;
    QString name;
    ActionKind kind = ActionKind::Keys;
    QString keys;
    bool enter = false;
    bool danger = false;
    int changed = 0;

    friend bool operator==(const SavedAction&, const SavedAction&) = default;
};

// One entry of the settings' list of saved actions, as settings.json keeps it under "actions".
// The text of a text action is never here: `textKey` names the secret-store entries that
// hold it ("a" or "b", ":", 16 lower-case hex digits), or is empty.
struct OwnAction {
    QString id;   // 8 lower-case hex digits, never changed
    QString name; // the name rule's result, at most 60 characters
    ActionKind kind = ActionKind::Keys;
    QString keys; // a key combination for a keys action; empty for a text action
    bool enter = false; // only ever true for a text action
    bool danger = false;
    int changed = 0;    // the change counter: at most 999999999 after a saved change
    QString textKey;

    friend bool operator==(const OwnAction&, const OwnAction&) = default;
};

// The most entries of "actions" that are read and written.
inline constexpr int savedActionsHeld = 500;

// All eight members, whatever their values.
QJsonObject actionToJson(const OwnAction& action);
// One element of "actions"; nothing when it breaks a rule of a stored entry.
std::optional<OwnAction> actionFromJson(const QJsonValue& element);

// One to eight key names ("ControlLeft,AltLeft,Delete"), none of them "Power".
bool isValidKeysAction(const QString& keys);
// 1 to 2000 code points.
bool isTypableText(const QString& text);
// One to eight key names joined by commas, whatever the names are.
bool isKeysShaped(const QString& keys);
// The first name of the combination that names no key ("Foo" of "ControlLeft,Foo"); empty
// when every name is a key's or the combination is not of that shape. "Power" is left to the
// rule that refuses it.
QString unknownKeyIn(const QString& keys);
// Said of a saved keys action whose keys name that unknown key.
QString unknownKeyRefusal(const QString& name);

// The name rule: a one-line text of at most 60 characters. Answers the cleaned name.
base::Result<QString> checkActionName(const QString& name);
// "a" or "b", ":", and 16 lower-case hex digits.
bool isActionTextKey(const QString& text);
// Whether an entry obeys every rule of a stored entry, so the settings reader may take it.
bool isAcceptableAction(const OwnAction& action);

} // namespace zorv::core
