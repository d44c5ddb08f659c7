#pragma once

#include "base/error.h"
#include "core/rfb/screen_picture.h"
#include "core/wall/live.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <span>

namespace zorv::core {

class ServerConsole;
class ServerLive;

// The viewers of one VNC server: one ServerLive per viewer, all over the server's one
// console, so that every viewer shares one RFB session. The device owns it and hands it every
// picture of its console. GUI thread only.
class VncViewers : public QObject {
public:
    // viewerCame is called before each new viewer's live is made (a viewer ends the slowing of
    // a server that drops its connections).
    VncViewers(ServerConsole* console, std::function<void()> viewerCame, QObject* parent = nullptr);
    ~VncViewers() override;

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

// A VNC server's shared live object: a ServerLive per viewer over the server's one console
// until it is ended, then a refused live carrying the end's error. Once the server left the
// wall, every viewer is refused with "no_picture".
class VncOwnLive : public OwnLive {
    Q_OBJECT
public:
    VncOwnLive(VncViewers* viewers, int liveCheckPeriod);
    ~VncOwnLive() override;

    std::unique_ptr<Live> openHandle(Live::Need need) override;
    void end(const base::Error& error) override;
    bool holdsControl() const override;

private:
    QPointer<VncViewers> viewers;
    int liveCheckPeriod;
    bool ended = false;
    base::Error endError;
};

} // namespace zorv::core
