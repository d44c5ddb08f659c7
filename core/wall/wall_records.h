#pragma once

#include "core/wall/media_records.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace zorv::core {

// A failure or a note as a card shows it: a short code and a sentence for the user.
struct CodeAndMessage {
    QString code;
    QString message;

    friend bool operator==(const CodeAndMessage&, const CodeAndMessage&) = default;
};

// One input of a KVM switch.
struct KvmPort {
    QString name;
    std::optional<bool> signal; // not known when empty

    friend bool operator==(const KvmPort&, const KvmPort&) = default;
};

// The managed server behind a management controller.
struct ServerFacts {
    QString health;
    std::optional<bool> locator;
    int fans = 0;
    int fans_turning = 0;
    int fans_failed = 0;
    QString processor;
    int processors = 0;
    std::optional<double> memory_gib;
    QString no_screen;  // why there is no screen
    QString setup_note; // about a start into BIOS setup; shown only on this PC's wall
    QString view;       // "health", "stills" or "live" for a PC reached through Intel AMT

    friend bool operator==(const ServerFacts&, const ServerFacts&) = default;
};

// A button-pressing robot on the machine's power button.
struct FingerbotFacts {
    std::optional<int> battery; // percent, 0 to 100
    bool low = false;

    friend bool operator==(const FingerbotFacts&, const FingerbotFacts&) = default;
};

// A machine's state as a wall card shows it. The field names are the keys under which a Zorv
// server carries the same values. Every maker starts from the default and overwrites what it
// knows.
struct Status {
    QString state = QStringLiteral("connecting"); // "connecting", "online", "no_signal", "offline", "auth", "error", "busy"
    CodeAndMessage error;
    std::optional<std::int32_t> last_seen_ago; // seconds
    bool picture = true; // the card shows pictures of this machine
    bool screen = false; // the device shows the machine's screen at all
    struct Video {
        std::optional<bool> signal;
        std::int32_t width = 0; // 0: not known
        std::int32_t height = 0;

        friend bool operator==(const Video&, const Video&) = default;
    } video;
    struct Atx {
        bool enabled = false;
        std::optional<bool> power; // the power light
        CodeAndMessage note;

        friend bool operator==(const Atx&, const Atx&) = default;
    } atx;
    struct Usb {
        std::optional<bool> keyboard; // the device's USB keyboard is connected to the machine

        friend bool operator==(const Usb&, const Usb&) = default;
    } usb;
    struct Health {
        std::optional<double> temp;

        friend bool operator==(const Health&, const Health&) = default;
    } health;
    struct About {
        QString model;
        QString version;

        friend bool operator==(const About&, const About&) = default;
    } about;
    bool console = false; // the device hands out a way into its own console page
    struct Ports {
        QList<KvmPort> list;
        int active = -1; // index of the selected port, -1 when none

        friend bool operator==(const Ports&, const Ports&) = default;
    } ports;
    std::optional<ServerFacts> server;
    std::optional<QStringList> can; // capability words; none: no list in force
    std::optional<FingerbotFacts> fingerbot;
    std::optional<MountedMedia> media;
    // The rest is this PC's drivers' own and not carried by a server.
    bool media_offered = false;  // the device's media side can be used now
    bool asks_its_server = false; // the card asks whether the server answering is still its own
    QString asked_about;         // the machine identity that question is about
    QString server_says;         // what the server answering says it is
    std::optional<std::int64_t> held_since; // "busy": held elsewhere since then, seconds since the epoch
    // The machine is shown as it was last seen, `last_seen_ago` seconds ago, for looks that told
    // nothing of it since; `error` says why. Its card says so, whatever its state.
    bool kept = false;
    // What the device is known to refuse now, by action kind or capability word ("reboot",
    // "atx_power", ...), with the sentence it refuses it with: not offered, and told, not asked.
    QMap<QString, QString> refuses;

    friend bool operator==(const Status&, const Status&) = default;
};

// One card of a wall.
struct Machine {
    QString id;
    QString name;
    QString host;  // the address's authority
    QString kind;  // "kvmd", "jetkvm", "redfish", "proxmox", "vnc"; a server may give others
    QString group;
    bool picture = true;  // pictures may be asked of it
    QUrl open_url;        // the device's own web page; empty when none
    std::optional<bool> in_the_clear; // spoken to without encryption; always set on this PC
    QString note;         // a line under the card
    std::optional<QStringList> can; // none: no list in force
    QString view;         // an Intel AMT machine's view: "health", "stills" or "live"
    int no_signal_minutes = 0;
    int unchanged_minutes = 0;

    friend bool operator==(const Machine&, const Machine&) = default;
};

// A wall as a source gives it.
struct Wall {
    double picture_interval = 1.0; // seconds between picture asks
    std::int32_t live = 0;         // the source's live number; 2 from this PC's wall
    QList<Machine> machines;       // in the wall's order

    friend bool operator==(const Wall&, const Wall&) = default;
};

// One picture of a machine.
struct Snapshot {
    QByteArray picture; // JPEG or PNG
    bool signal = false;
    bool still = false; // a kept picture rather than a fresh one
    std::optional<int> age; // whole seconds; only for a still

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// A computer that a machine's device can wake on the LAN.
struct WakeTarget {
    QString name;
    QString mac; // six pairs of hex digits joined by ':' or '-'

    friend bool operator==(const WakeTarget&, const WakeTarget&) = default;
};

// Whether a MAC address has the form a wake target needs.
bool isMacAddress(const QString& text);

// Whether a machine offers the action word: the status's "can" list when a status is given and
// has one in force, else the machine's own; a list in force allows exactly its words, and no
// list in force allows everything.
bool allowsAction(const Machine& machine, const Status* status, const QString& word);

// Whether the machine is switched off as its card says (a stopped guest, a server that is off):
// no signal, and no picture is asked of it. Nothing is wrong with such a machine.
bool isSwitchedOff(const Status& status);

// The result of an action.
struct Done {
    QString note; // may be empty

    friend bool operator==(const Done&, const Done&) = default;
};

} // namespace zorv::core
