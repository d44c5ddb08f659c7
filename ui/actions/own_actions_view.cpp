#include "ui/actions/own_actions_view.h"

#include "core/records/own_actions.h"
#include "ui/actions/key_names.h"

#include <QVariantMap>

namespace zorv::ui {

namespace {

QString lockedText()
{
    return OwnActionsView::tr("Unlock Zorv and sign out of wall-screen mode before changing saved actions.");
}

} // namespace

OwnActionsView::OwnActionsView(core::OwnActions& actions, std::function<bool()> restricted, QObject* parent)
    : QObject(parent)
    , actions(actions)
    , restricted(std::move(restricted))
{
    connect(&actions, &core::OwnActions::changed, this, &OwnActionsView::changed);
}

OwnActionsView::~OwnActionsView() = default;

QVariantList OwnActionsView::entries() const
{
    QVariantList all;
    for (const core::SavedAction& action : actions.all()) {
        all.append(QVariantMap{{QStringLiteral("id"), action.id},
                               {QStringLiteral("revision"), action.changed},
                               {QStringLiteral("name"), action.name},
                               {QStringLiteral("types"), action.kind == core::ActionKind::Text},
                               {QStringLiteral("keys"), action.keys},
                               {QStringLiteral("keysLabel"), keysLabel(action.keys)},
                               {QStringLiteral("enter"), action.enter},
                               {QStringLiteral("danger"), action.danger}});
    }
    return all;
}

bool OwnActionsView::allowed() const
{
    return !restricted();
}

QString OwnActionsView::save(const QString& id, int revision, const QString& name, bool types, const QString& keys,
                             const QString& text, bool enter, bool danger)
{
    if (restricted())
        return lockedText();
    core::OwnActions::Typed typed;
    typed.name = name;
    typed.kind = types ? core::ActionKind::Text : core::ActionKind::Keys;
    typed.keys = keys;
    // A copy of its own, so that the record zeroes it when it ends.
    typed.text = QString(text.constData(), text.size());
    typed.enter = enter;
    typed.danger = danger;
    const base::Result<core::SavedAction> done = id.isEmpty() ? actions.add(typed) : actions.change(id, revision, typed);
    return done.ok() ? QString() : done.error().messageText();
}

QString OwnActionsView::remove(const QString& id, int revision)
{
    if (restricted())
        return lockedText();
    const base::Result<void> done = actions.remove(id, revision);
    return done.ok() ? QString() : done.error().messageText();
}

} // namespace zorv::ui
