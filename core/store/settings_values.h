#pragma once

#include "core/actions/own_action.h"
#include "core/store/machine_ref.h"
#include "core/store/own_kvm.h"
#include "core/store/wall_window.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>

namespace zorv::core {

// Everything the program keeps about this PC's wall and the user's choices: a plain value.
// Views copy the record in force, change the copy, and hand it back to the settings store
// only when it differs. Fields are named as the members of settings.json; equality compares
// them all, in this order.
struct SettingsValues {
    QString server;                    // the Zorv server last signed in to, as typed
    QList<QString> servers;            // root addresses with a kept session, newest first
    QList<MachineRef> favorites;       // at most 32
    QList<MachineRef> recent_machines; // newest first, at most 10
    QList<PictureScale> picture_scales; // newest first, at most 200
    QList<QString> reached_encrypted;  // KVM addresses never spoken to in the clear again
    QHash<QString, QByteArray> certificates; // server authority to its certificate's SHA-256
    QList<WallWindow> windows;         // entry i is the window of slot i; at most 8
    QList<Workspace> workspaces;       // at most 16
    int picture_every_ms = 0;          // 100 to 600000; 0 = not chosen
    QString theme;                     // "dark", "light", "system"; empty = not chosen
    bool stay_in_tray = false;
    bool tell_news = true;
    QString release_key = QStringLiteral("right-ctrl");
    QString hardware_decoding = QStringLiteral("automatic");
    QString graphics_card = QStringLiteral("most-powerful");
    bool check_updates = true;
    QDateTime last_update_check;       // invalid = never
    bool own_wall = false;
    QString settings_section;          // empty = none
    QList<OwnKvm> kvms;
    // What "kvms" holds besides the records: entries another version wrote, kept as they
    // were, and the notes of each record, by KVM id.
    QJsonArray kept_kvms;
    QHash<QString, QString> certificate_pems;   // the pinned certificate's PEM text
    QSet<QString> secret_kept;                  // a password is in the secret store
    QHash<QString, QString> followed_onto_https; // the https address followed onto
    QHash<QString, QString> held_for_twin;      // a plain-http JetKVM to its twin's id
    QList<OwnAction> actions;

    friend bool operator==(const SettingsValues&, const SettingsValues&) = default;
};

// The words each choice may hold (exact, case-sensitive).
bool isReleaseKey(const QString& text);         // "right-ctrl", "scroll-lock", "f12"
bool isDecodingChoice(const QString& text);     // "automatic", "on", "off"
bool isGraphicsCardChoice(const QString& text); // "most-powerful", "power-saving", "windows"
bool isSettingsSection(const QString& text);    // "kvms", "actions", "files", "general", ...

} // namespace zorv::core
