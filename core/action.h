#pragma once

#include <QString>

namespace zorv::core {

struct SavedAction;

// One thing a user does to a machine: a key combination, a text to type, a power press, a
// switch of input, a wake, a saved action and the other kinds. A value; the typed text is
// zeroed when the record ends (a text shared with another holder is left to that holder).
struct Action {
    QString kind;          // the action's word: "keys", "text", "port", "wol", "custom", ...
    QString combo;         // "keys": the key combination
    QString typed;         // "text": the text
    bool enter = false;    // "text": press Enter after it
    int portNumber = 0;    // "port": the input to switch to
    QString mac;           // "wol": the MAC address to wake
    QString customId;      // "custom": the saved action's id
    int customChanged = 0; // "custom": its change counter as the offering list said
    QString batch;
    bool customIsText = false;
    bool watching = false;

    Action() = default;
    explicit Action(const QString& kind);
    Action(const Action&) = default;
    Action(Action&&) noexcept = default;
    Action& operator=(const Action&) = default;
    Action& operator=(Action&&) noexcept = default;
    ~Action();

    static Action keys(const QString& combo);
    static Action text(const QString& text, bool enter);
    static Action port(int number);
    static Action wake(const QString& mac);
    static Action custom(const SavedAction& saved);
};

} // namespace zorv::core
