#pragma once

#include "base/error.h"
#include "core/rfb/screen_picture.h"
#include "core/wall/live.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace zorv::core {

class ServerConsole;
class ServerLive;

// The viewers of one machine whose screen comes through a server console (a VNC server, a
// Proxmox guest): one ServerLive per viewer, all over the machine's one console, so that every
// viewer shares one session. The driver owns it and hands it every picture of its console.
// GUI thread only.
class ConsoleViewers : public QObject {
public:
    // viewerCame is called before each new viewer's live is made (a viewer ends the slowing of
    // a server that drops its connections); may be empty.
    ConsoleViewers(ServerConsole* console, std::function<void()> viewerCame, QObject* parent = nullptr);
    ~ConsoleViewers() override;

    // The driver's last word before a viewer is given control; an error refuses it. May be empty.
    std::function<std::optional<base::Error>()> controlCheck;

    // A new viewer's live over the console, checked every checkPeriod ms.
    std::unique_ptr<Live> open(Live::Need need, int checkPeriod);
    // The picture and its changes go to every viewer still there, in the order they opened.
    void takePicture(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects);
    // Closes every viewer; each says closed with the error on the next turn.
    void endAll(const base::Error& error);
    bool anyHoldsControl() const;

private:
    QPointer<ServerConsole> console;
    std::function<void()> viewerCame;
    QList<QPointer<ServerLive>> viewers;
};

} // namespace zorv::core
