#include "core/records/own_actions.h"

#include "base/wipe.h"
#include "base/wiped_bytes.h"
#include "core/records/own_actions_parts.h"
#include "core/rules/names.h"
#include "core/secrets/random_bytes.h"
#include "core/secrets/secret_store.h"
#include "core/store/not_saved.h"
#include "core/store/settings.h"

#include <QCoreApplication>

#include <algorithm>

namespace zorv::core {
namespace {

constexpr int keysLimit = 160;
constexpr int textLimit = 2000;
constexpr int counterLimit = 999999999;

QString translated(const char* text)
{
    return QCoreApplication::translate("OwnActions", text);
}

base::Error invalid(const QString& message)
{
    return base::Error(QStringLiteral("invalid"), message);
}

QString shownName(const OwnAction& action)
{
    const QString quoted = quotedName(action.name);
    return quoted.isEmpty() ? translated("This saved action") : quoted;
}

base::Error changedSince(const OwnAction& action, const QString& verb)
{
    return base::Error(QStringLiteral("changed"),
        shownName(action) + QStringLiteral(" was changed since you opened this list. Look at it again before ")
            + verb + QStringLiteral(" it."));
}

// What the first three checks leave: the cleaned name and a typed text's UTF-8.
struct Checked {
    QString name;
    std::optional<base::WipedBytes> utf8;
};

base::Result<Checked> checkTyped(const OwnActions::Typed& typed)
{
    base::Result<QString> name = OwnActions::checkName(typed.name);
    if (!name)
        return name.takeError();
    if (codePointsOf(typed.keys) > keysLimit)
        return invalid(QStringLiteral("keys: this may have %1 characters at the most").arg(keysLimit));
    Checked checked{std::move(*name), std::nullopt};
    if (!typed.text.isEmpty()) {
        if (!isTypableText(typed.text))
            return invalid(QStringLiteral("text: this may have %1 characters at the most").arg(textLimit));
        checked.utf8 = base::WipedBytes::utf8Of(typed.text);
        if (!checked.utf8)
            return invalid(u"text: " + translated("this has half a character in it, which no keyboard types"));
    }
    return checked;
}

// Checks 4 and 5: the keys of a keys action, the text of a text action. `old` is the entry
// being changed, if any: its kept text may stay.
base::Result<void> checkKind(const OwnActions::Typed& typed, const Checked& checked, const OwnAction* old)
{
    if (typed.kind == ActionKind::Keys) {
        if (const QString unknown = unknownKeyIn(typed.keys); !unknown.isEmpty())
            return invalid(unknownKeyRefusal(unknown));
        if (isValidKeysAction(typed.keys))
            return {};
        if (!isKeysShaped(typed.keys))
            return invalid(QStringLiteral("Choose at least one key"));
        return invalid(QStringLiteral("The keyboard's Power key is not sent. A machine's power is under Power."));
    }
    if (checked.utf8 || (old && old->kind == ActionKind::Text && OwnActions::isTextKey(old->textKey)))
        return {};
    return invalid(QStringLiteral("Enter the text to type"));
}

OwnAction filled(const QString& id, const Checked& checked, const OwnActions::Typed& typed)
{
    OwnAction action;
    action.id = id;
    action.name = checked.name;
    action.kind = typed.kind;
    action.keys = typed.kind == ActionKind::Keys ? typed.keys : QString();
    action.enter = typed.enter && typed.kind == ActionKind::Text;
    action.danger = typed.danger;
    return action;
}

SavedAction savedOf(const OwnAction& action)
{
    return SavedAction{action.id, action.name, action.kind, action.keys, action.enter, action.danger, action.changed};
}

qsizetype indexOf(const QList<OwnAction>& actions, const QString& id)
{
    const auto found = std::find_if(actions.begin(), actions.end(), [&](const OwnAction& a) { return a.id == id; });
    return found == actions.end() ? -1 : found - actions.begin();
}

} // namespace

OwnActions::OwnActions(Settings& settings, SecretStore& secrets, QObject* parent)
    : QObject(parent), settings(settings), secrets(secrets)
{
}

const QList<OwnAction>& OwnActions::list() const
{
    return settings.values().actions;
}

QList<SavedAction> OwnActions::all() const
{
    QList<SavedAction> saved;
    for (const OwnAction& action : list())
        saved.append(savedOf(action));
    return saved;
}

base::Result<QString> OwnActions::newId() const
{
    for (;;) {
        quint32 drawn = 0;
        if (base::Result<void> random = randomBytes(&drawn, sizeof drawn); !random)
            return random.takeError();
        const QString id = QString::number(drawn, 16).rightJustified(8, u'0');
        if (indexOf(list(), id) < 0)
            return id;
    }
}

base::Result<void> OwnActions::saveList(const QList<OwnAction>& actions, const QString& what)
{
    const Settings::Values before = settings.values();
    Settings::Values values = before;
    values.actions = actions;
    base::Result<void> saved = settings.save(std::move(values));
    if (saved)
        return {};
    (void)settings.save(before); // the store holds the record as it was again
    return notSavedError(what, saved.error());
}

base::Result<SavedAction> OwnActions::add(const Typed& typed)
{
    if (list().size() >= savedActionsHeld)
        return base::Error(QStringLiteral("too_many"),
            translated("No more than %1 saved actions are kept. Remove one before adding another.").arg(savedActionsHeld));
    base::Result<Checked> checked = checkTyped(typed);
    if (!checked)
        return checked.takeError();
    if (base::Result<void> kind = checkKind(typed, *checked, nullptr); !kind)
        return kind.takeError();

    const QString what = QStringLiteral("The new action");
    const base::Result<QString> id = newId();
    if (!id)
        return notSavedError(what, id.error());
    OwnAction action = filled(*id, *checked, typed);
    const bool text = action.kind == ActionKind::Text;
    if (text) {
        base::Result<QString> key = savedtext::keep(secrets, action.id, u'a', checked->utf8->view());
        if (!key)
            return notSavedError(what, key.error());
        action.textKey = *key;
    }
    QList<OwnAction> actions = list();
    actions.append(action);
    if (base::Result<void> saved = saveList(actions, what); !saved) {
        if (text)
            savedtext::forgetLetter(secrets, action.id, u'a');
        return saved.takeError();
    }
    Q_EMIT changed();
    return savedOf(action);
}

base::Result<SavedAction> OwnActions::change(const QString& id, int counter, const Typed& typed)
{
    base::Result<Checked> checked = checkTyped(typed);
    if (!checked)
        return checked.takeError();
    const qsizetype at = indexOf(list(), id);
    if (at < 0)
        return base::Error("not_found", "Unknown action");
    const OwnAction old = list().at(at);
    if (old.changed != counter)
        return changedSince(old, QStringLiteral("changing"));
    if (old.changed >= counterLimit)
        return invalid(translated("This action was changed as often as an action can be. Remove it, and save it anew."));
    if (base::Result<void> kind = checkKind(typed, *checked, &old); !kind)
        return kind.takeError();

    const QString what = QStringLiteral("The change to this action");
    OwnAction action = filled(id, *checked, typed);
    action.changed = old.changed + 1;
    const bool oldKeyed = old.kind == ActionKind::Text && isTextKey(old.textKey);
    std::optional<QChar> written;
    if (action.kind == ActionKind::Text && checked->utf8) {
        const QChar letter = oldKeyed && old.textKey[0] == u'a' ? u'b' : u'a';
        base::Result<QString> key = savedtext::keep(secrets, id, letter, checked->utf8->view());
        if (!key)
            return notSavedError(what, key.error());
        action.textKey = *key;
        written = letter;
    } else if (action.kind == ActionKind::Text) {
        action.textKey = old.textKey;
    }

    QList<OwnAction> actions = list();
    actions[at] = action;
    if (base::Result<void> saved = saveList(actions, what); !saved) {
        if (written)
            savedtext::forgetLetter(secrets, id, *written);
        // A list opened before this no longer matches: the counter moved on in memory.
        Settings::Values values = settings.values();
        const qsizetype now = indexOf(values.actions, id);
        if (now >= 0)
            values.actions[now].changed = old.changed + 2;
        settings.change(std::move(values));
        Q_EMIT changed();
        return saved.takeError();
    }
    if (oldKeyed && action.textKey != old.textKey)
        savedtext::forgetLetter(secrets, id, old.textKey[0]);
    Q_EMIT changed();
    return savedOf(action);
}

base::Result<void> OwnActions::remove(const QString& id, int counter)
{
    const qsizetype at = indexOf(list(), id);
    if (at < 0)
        return base::Error("not_found", "Unknown action");
    if (list().at(at).changed != counter)
        return changedSince(list().at(at), QStringLiteral("removing"));
    QList<OwnAction> actions = list();
    actions.removeAt(at);
    if (base::Result<void> saved = saveList(actions, QStringLiteral("Removing this action")); !saved)
        return saved;
    savedtext::forgetLetter(secrets, id, u'a');
    savedtext::forgetLetter(secrets, id, u'b');
    Q_EMIT changed();
    return {};
}

base::Result<OwnAction> OwnActions::toRun(const QString& id, int counter) const
{
    const qsizetype at = indexOf(list(), id);
    if (at < 0)
        return base::Error("not_found", "That saved action no longer exists");
    if (list().at(at).changed != counter)
        return changedSince(list().at(at), QStringLiteral("running"));
    return list().at(at);
}

base::Result<Action> OwnActions::withText(const OwnAction& action) const
{
    // An entry kept before its keys were judged by name is not sent with a name that is no key.
    if (action.kind == ActionKind::Keys) {
        if (const QString unknown = unknownKeyIn(action.keys); !unknown.isEmpty())
            return invalid(QStringLiteral("Nothing was pressed: the keys of %1 name \"%2\", which is no key. Change "
                                          "them in Settings → Saved actions.")
                               .arg(shownName(action), unknown));
        return Action::keys(action.keys);
    }
    std::optional<QString> text = savedtext::read(secrets, action);
    if (!text)
        return base::Error(QStringLiteral("no_text"),
            translated("The system does not hand out the text that was saved for %1, or none is kept on this PC. "
                       "Nothing was typed. Edit the action and type its text again.").arg(shownName(action)));
    Action runnable(QStringLiteral("text"));
    runnable.typed = std::move(*text);
    runnable.enter = action.enter;
    return runnable;
}

OwnActions::Typed::~Typed()
{
    base::wipe(text);
}

QList<OwnActions::Typed> OwnActions::forFile() const
{
    QList<Typed> typed;
    typed.reserve(list().size());
    for (const OwnAction& action : list()) {
        Typed& one = typed.emplaceBack(Typed{action.name, action.kind, action.keys, QString(), action.enter, action.danger});
        if (action.kind == ActionKind::Text) {
            std::optional<QString> text = savedtext::read(secrets, action);
            if (text)
                one.text = std::move(*text);
        }
    }
    return typed;
}

base::Result<SavedAction> OwnActions::addFromFile(const Typed& typed)
{
    if (hasName(typed.name))
        return base::Error("duplicate", "A saved action of this name is already here. Nothing was replaced.");
    return add(typed);
}

bool OwnActions::hasName(const QString& name) const
{
    const QString folded = foldedName(name);
    return std::any_of(list().begin(), list().end(),
                       [&](const OwnAction& action) { return foldedName(action.name) == folded; });
}

} // namespace zorv::core
