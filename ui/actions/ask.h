#pragma once

#include "core/actions/action.h"
#include "core/actions/own_action.h"
#include "core/wall/wall_records.h"

#include <QList>
#include <QString>

#include <optional>

namespace zorv::ui {

// What a user may ask to be done on a machine, with the words that go with it.
struct Ask {
    QString title;      // the action's name; also the yes of its question when `yes` is empty
    core::Action action;
    QString doneText;   // said after success when the answer carries no note
    bool asks = false;  // the question is asked even for one machine
    bool danger = false;
    QString heading;    // the question's sentence
    QString warning;
    QString detail;
    QString yes;
    QString no;         // a no that says itself and sends `noAction`
    std::optional<core::Action> noAction;
    bool losesWork = false; // a run over several machines asks for the tick, as with danger

    friend bool operator==(const Ask&, const Ask&) = default;
};

// One machine as a menu builder is told about it.
struct MenuTarget {
    core::Machine machine; // its id is the merged key
    std::optional<core::Status> status;
    QList<core::SavedAction> saved;  // the saved actions of the menu's place
    bool savedHere = false;          // they are this PC's own, kept in its settings
    bool severalSources = false;     // picked machines that do not share one source
    QList<core::WakeTarget> wakeTargets;
    bool enlarged = false;           // this window shows it enlarged
    bool media = false;              // its source offers virtual media
};

// One machine of a run question.
struct QuestionTarget {
    QString name;
    QString host;
    QString state; // the card's state word
    QString label; // the card's short state label
};

} // namespace zorv::ui
