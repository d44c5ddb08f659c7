#pragma once

#include "base/result.h"
#include "core/actions/action.h"
#include "core/actions/own_action.h"

#include <QList>
#include <QObject>
#include <QString>

namespace zorv::core {

class SecretStore;
class Settings;

// The keeper of this PC's saved actions. Their list is the settings' "actions"; the texts of
// text actions never reach settings.json: they are kept in the secret store in chunks under
// one of two letters, so a new text is written beside the old one before the list switches
// to it. Changes are checked against the change counter the caller read with the list, so a
// window never overwrites what another window changed since. GUI thread only.
class OwnActions : public QObject {
    Q_OBJECT

public:
    // What the user typed.
    struct Typed {
        QString name;
        ActionKind kind = ActionKind::Keys;
        QString keys;
        QString text;
        bool enter = false;
        bool danger = false;
        // The text is zeroed when the record ends (a text shared with another holder is left
        // to that holder); copies share the text rather than copy it.
        ~Typed();
    };

    // Both outlive the keeper.
    OwnActions(Settings& settings, SecretStore& secrets, QObject* parent = nullptr);

    base::Result<SavedAction> add(const Typed& typed);
    base::Result<SavedAction> change(const QString& id, int counter, const Typed& typed);
    base::Result<void> remove(const QString& id, int counter);
    // A copy of the stored entry, when the counter a view's custom action carries still holds.
    base::Result<OwnAction> toRun(const QString& id, int counter) const;
    // The runnable action, with a text action's text read back from the secret store.
    base::Result<Action> withText(const OwnAction& action) const;

    QList<SavedAction> all() const;
    const QList<OwnAction>& list() const;
    // Every action with its text read back (empty when it cannot be), for a wall file.
    QList<Typed> forFile() const;
    // As add, but refuses a name that is already stored once folded.
    base::Result<SavedAction> addFromFile(const Typed& typed);
    bool hasName(const QString& name) const;
    // The name as compared for sameness: NFKC, invisible marks dropped, case folded.
    static QString foldedName(const QString& name);

    // The rules of a stored entry (own_action.h), which the settings reader applies too.
    static base::Result<QString> checkName(const QString& name) { return checkActionName(name); }
    static bool isTextKey(const QString& text) { return isActionTextKey(text); }
    static bool acceptable(const OwnAction& action) { return isAcceptableAction(action); }

Q_SIGNALS:
    void changed();

private:
    base::Result<void> saveList(const QList<OwnAction>& actions, const QString& what);
    base::Result<QString> newId() const;

    Settings& settings;
    SecretStore& secrets;
};

} // namespace zorv::core
