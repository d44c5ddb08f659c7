#pragma once

#include "ui/actions/action_menu.h"

#include <QList>
#include <QString>

#include <optional>

namespace zorv::ui {

// The whole menu of one machine, built anew from what is known of it.
ActionMenu menuForMachine(const MenuTarget& target);
// The menu of two or more picked machines: a row is offered when one of them could take it.
ActionMenu menuForMachines(const QList<MenuTarget>& targets);

// The first row of that id, sections and rows in order.
std::optional<ActionMenu::Row> findRow(const ActionMenu& menu, const QString& id);

Ask powerAsk(const QString& title, const QString& word, const QString& doneText, const QString& warning, bool danger,
             const QString& machineName);
ActionMenu::Row askRow(const QString& id, const QString& icon, const Ask& ask, const QString& hint);

// The section builders; `machineName` is what their questions name ("%1 KVMs" for several).
ActionMenu::Section keyboardSection(const QString& machineName);
// `here`: the actions are this PC's own, which its user keeps in the settings; a server's are
// kept by its admins on its page.
ActionMenu::Section savedSection(const QList<core::SavedAction>& saved, const QString& machineName, bool here);
ActionMenu::Section deviceSection(bool forController, const QString& machineName);
ActionMenu::Section locatorSection(bool lightOn, const QString& machineName);
void addFingerbotRows(ActionMenu::Section& section, const QString& machineName);
ActionMenu::Section portsSection(const MenuTarget& target, const core::Status& status);
ActionMenu::Section powerSection(const MenuTarget& target, const core::Status& status);
ActionMenu::Row biosSetupRow(const QString& machineName, bool restarts);

// Whether the machine has the feature: by its list of allowed actions when one is in force,
// else by what its status shows (a Fingerbot, media).
bool machineOffers(const MenuTarget& target, const QString& word);
bool actionListInForce(const MenuTarget& target);
// Drops the rows no target allows, then the sections left without rows.
void keepAllowedRows(ActionMenu& menu, const QList<MenuTarget>& targets);
// Drops the rows none of the targets can take at all (`whyItCannot`), then the sections that
// lost every row; a power section left empty stays and says so.
void keepRowsSomeCanTake(ActionMenu& menu, const QList<MenuTarget>& targets);

} // namespace zorv::ui
