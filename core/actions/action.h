#pragma once

#include <QByteArray>
#include <QString>

namespace zorv::core {

struct SavedAction;

// One thing a user does to a machine, other than looking at it and its virtual media. A new
// Action has every text empty, both flags and `enter` false and both numbers 0.
struct Action {
    QString kind;          // "keys", "text", "ctrl_alt_del", "port", "wol", "custom", "power_on", ...
    QString combo;         // kind "keys": the key combination ("ControlLeft,AltLeft,Delete")
    QString typed;         // kind "text": the text to type
    bool enter = false;    // kind "text": press Enter after the text
    int portNumber = 0;    // kind "port": the KVM input to switch to
    QString mac;           // kind "wol": the MAC address of the computer to wake
    QString customId;      // kind "custom": the saved action's id
    int customChanged = 0; // kind "custom": its change counter as the list that offered it said
    QString batch;         // a label the caller may set
    bool customIsText = false; // kind "custom": the saved action types a text; never sent
    bool watching = false; // the machine is the one shown large in the sending window

    Action() = default;
    explicit Action(const QString& kind) : kind(kind) {}
    Action(const Action&) = default;
    Action(Action&&) noexcept = default;
    // The typed text is zeroed when the record ends or takes another record's place (a text
    // shared with another holder is left to that holder).
    Action& operator=(const Action& other);
    Action& operator=(Action&& other) noexcept;
    ~Action();

    static Action keys(const QString& combo);
    static Action text(const QString& text, bool enter);
    static Action port(int number);
    static Action wake(const QString& mac);
    static Action custom(const SavedAction& saved);

    friend bool operator==(const Action&, const Action&) = default;
};

// The action as compact JSON, members in the order of their keys: "action" always, then only
// the members its kind carries, "batch" when set and "watching" only when true.
QByteArray actionBody(const Action& action);

} // namespace zorv::core
