#pragma once

#include "ui/actions/ask.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zorv::ui {

// A menu of one machine or of several, as data: the screen draws it and sends back a row id.
struct ActionMenu {
    struct Row {
        QString id;   // unique in the menu; what `choose` sends back
        QString icon;
        QString label;
        QString hint;
        bool danger = false;
        bool enabled = true;
        std::optional<Ask> ask; // what choosing the row asks for or sends
    };
    struct Section {
        QString title;
        QList<Row> rows;
        QString note;
    };

    QString title;
    QString about;
    QString warning;
    QString kindNote;
    QString battery;
    QList<Section> sections;
};

// A machine with its status when one is known.
struct MachineEntry {
    const core::Machine& machine;
    const core::Status* status = nullptr;
};

QVariantMap menuMap(const ActionMenu& menu);
QVariantMap questionMap(const Ask& ask);
// `able`: how many of the targets can take it (the others are listed as they are, and named
// so); all of them where negative.
QVariantMap runQuestionMap(const Ask& ask, const QList<QuestionTarget>& targets, int able = -1);

// An Ask of that title, action and done text, its question "<title> on <machine>?".
Ask makeAsk(const QString& title, const core::Action& action, const QString& doneText, const QString& machineName);
// Nothing for a chord that is not one to eight key codes, or that holds the Power key.
std::optional<Ask> keysAsk(const QString& machineName, const QString& chord);
std::optional<Ask> portAsk(const core::Machine& machine, const core::Status& status, int port);
// Nothing for a text that cannot be typed (empty, broken, or over 2000 characters with its Enter).
std::optional<Ask> textAsk(const QString& machineName, const QString& text, bool enter);

// The capability word a machine must allow for the action.
QString capabilityOf(const core::Action& action);
bool rowAllowed(const MachineEntry& entry, const ActionMenu::Row& row);
// Why the machine cannot take the action at all, as a run over several machines says it of
// one it does not send to ("Not sent: …"); empty where it can. What the machine refuses now
// says its own words; a power button is looked for as the menus look for one.
QString whyItCannot(const MachineEntry& entry, const core::Action& action);
bool keysOrTextAllowed(const MachineEntry& entry);
// The "View" section of an Intel AMT machine; nothing for any other.
std::optional<ActionMenu::Section> viewSection(const MachineEntry& entry);
core::Status statusOrDefault(const MachineEntry& entry);
// "%1 KVMs".
QString kvmsText(int count);

// Whether the text is whole UTF-16: no lone surrogate.
bool isWholeText(const QString& text);

} // namespace zorv::ui
