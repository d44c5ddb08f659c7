#pragma once

#include "core/wall/account.h"

#include <QObject>
#include <QString>

namespace zorv::core {
class MediaPlace;
class ScreenWatch;
class ServerClient;
class WallFeed;
class WallSource;
} // namespace zorv::core

namespace zorv::ui {

// One place that machines come from, as the wall views see it: this PC's own KVMs or one
// Zorv server. The session, its views and the merged wall reach every kind through this face.
// GUI thread only; every operation answers at once.
class Source : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Source() override;

    // Never empty and never holds "/": "pc" for this PC's wall, "server" for a session's own
    // server, "monitor" for a server watched in the background.
    virtual QString key() const = 0;
    virtual core::WallSource& wall() = 0;
    // Null for this PC's wall.
    virtual core::ServerClient* server() = 0;
    // Null when the source has no media side.
    virtual core::MediaPlace* media() = 0;
    // This PC's screen watch; null for a server.
    virtual core::ScreenWatch* screenWatch() = 0;
    virtual core::WallFeed& feed() = 0;
    // A wall is open: this PC's wall was entered, or a server account is signed in (in contact
    // or not).
    virtual bool hasWall() const = 0;
    // Signed in, but the server stopped answering; the last wall is still shown.
    virtual bool lostContact() const = 0;
    // A wall is open and its source answers.
    virtual bool inContact() const = 0;
    // The account behind the wall may manage it (role "admin").
    virtual bool manages() const = 0;
    // Raised whenever what the source answered before may no longer hold (it left its wall,
    // or a server source started over). A step started on the source's behalf keeps the
    // number it saw and drops its result once the number moved on.
    virtual quint64 generation() const = 0;
    // Called now and then by the session while the source is in use.
    virtual void tick() = 0;

Q_SIGNALS:
    // The wall is open from now on.
    void entered(zorv::core::Account account);
    // The account behind the open wall was read again and may differ.
    void whoChanged(zorv::core::Account account);
    // The wall is no longer open; its machines are not to be used.
    void left();
    // The source holds no machines any more; always right after left().
    void emptied();
    // The connection state changed.
    void stateChanged();
};

} // namespace zorv::ui
