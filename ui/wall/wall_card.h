#pragma once

#include <QSize>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

namespace zorv::core {
struct KvmPort;
struct Machine;
struct Status;
} // namespace zorv::core

namespace zorv::ui {

// The card of one machine on a wall. The field names are the wall model's role names.
struct WallCard {
    QString key;
    std::uint32_t stream = 0; // engine stream of the card's picture; 0: none
    QString name;
    QString host;
    QString group;
    bool openable = false;
    QString status;   // the state word
    QString label;    // short state label
    QString title;    // heading over the picture when it is not simply live
    QString text;     // the sentence under that heading
    QString action;   // the one-click fix; empty: none
    QString meta;     // facts, medium and picture line on the wall
    QString largeMeta; // the same for the large view
    // That without the screen size the device says and without the still's words: beside a
    // live picture its own size is said, and the still is not shown.
    QString largeMetaUnsized;
    QString amtView;  // "health", "stills", "live" or empty
    QSize pictureSize; // invalid when not known
    QString note;
    QString powerNote;
    QVariantList ports;  // port rows of a KVM switch
    QVariantMap server;  // readout panel of a server; empty for KVMs
    QString source;      // set by the merged wall
    bool away = false;   // set by the merged wall
    bool actable = false; // set by the merged wall
    bool poweredOff = false; // its card says the machine is off (no picture, power off), which is no missing signal
    // A console of the machine says its live stream stopped: the picture the card shows is no
    // live one, and this old in whole seconds; -1 while nothing says so. Set by the merged wall.
    std::int32_t notLive = -1;

    friend bool operator==(const WallCard&, const WallCard&) = default;
};

// What the wall feed knows of a machine's last still picture.
struct StillInfo {
    std::int32_t age = 0; // whole seconds
    bool ageKnown = false;
    bool has = false; // the feed holds a still of the machine
};

// The merged wall's note that a machine was told to restart.
struct Rebooting {
    std::int64_t until = 0; // milliseconds on the merged wall's elapsed clock
    bool shown = false;     // the card has shown the restart
};

// The card of a machine with its status (none: not known yet), the stream number the wall gave
// it and whether its live picture came through.
WallCard machineCard(const core::Machine& machine, const core::Status* status, std::uint32_t stream, bool liveCame,
                     const StillInfo& still);

// How the card's state asks to be dealt with, 0 (nothing) to 4; the card's action words go with
// it (see cardAction).
int statusLevel(const core::Machine& machine, const core::Status* status);
// The card's one-click fix words; empty when there is none.
QString cardAction(const core::Machine& machine, const core::Status* status);

QString pictureModeText(const QString& view);
QString portText(const core::KvmPort& port, int index);
// 2 for a JetKVM of this PC, 1 for every other machine.
int streamKindOf(const core::Machine& machine);

// The card of a machine whose live stream a console found stopped `liveAgeMs` ago by the age of
// the picture it shows (-1: it found none stopped): the card's picture, the live's last or an
// older still of it, is said to be no live one, as old as the older of the two.
void notLiveOverlay(WallCard& card, std::int64_t liveAgeMs, const StillInfo& still);

// Shows the restart on the card; false when the note can be dropped. `slow`: the machine has no
// live picture.
bool rebootOverlay(WallCard& card, Rebooting& note, std::int64_t now, bool slow);

// The parts of a card, each from its arguments only.
QString timeAgoText(std::int64_t seconds);
QString cardStateText(const QString& state);
QString cardStateLabel(const QString& state, const core::Status* status);
QString statusDetail(const core::Status& status);
QString factsLine(const core::Status& status);
QString metaLine(const core::Status& status);
QString pictureLine(const core::Machine& machine, const core::Status* status, const StillInfo& still, bool liveHere);
QString pictureAgeText(const StillInfo& still, const QString& word);
// The foot line: the facts and the picture line, either alone when the other is empty.
QString cardLine(const QString& facts, const QString& pictureLine);
QVariantList portRows(const core::Machine& machine, const core::Status& status);
QVariantMap readingRow(const QString& label, const QString& value, const QString& tone);
QVariantMap serverPanel(const core::Status& status);

} // namespace zorv::ui
