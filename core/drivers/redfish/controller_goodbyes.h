#pragma once

#include "core/net/device_asker.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

namespace zorv::core {

// What controllers are still owed once their devices are gone: sessions given back, and
// BIOS setup boot overrides that may still be set cleared (read, PATCH to "Disabled" with the
// entity tag, read back) before the session they go under is given back. One for the process,
// a child of the application object, so that it outlives every device; the quit waits for it a
// bounded time. GUI thread, but for Door::leave.
class ControllerGoodbyes : public QObject {
    Q_OBJECT

public:
    // Through which any thread hands a controller's web page session over.
    class Door {
    public:
        // Posts the leave to the goodbyes; false (and a warning) when they have ended. The
        // keeper (see keepUntilGivenBack) goes once the leave has begun.
        bool leave(const DeviceAsker::Where& where, int connectTime, const QByteArray& webSession, int limit,
                   QPointer<QObject> keeper = {});

    private:
        friend class ControllerGoodbyes;
        std::mutex mutex;
        ControllerGoodbyes* owner = nullptr;
        bool ending = false;
    };

    // One clearing of a server's boot override, handed over by its device.
    struct Clearing {
        DeviceAsker::Where where;
        int connectTime = 4500;
        QString system;
        QByteArray token;
        QString machine;
        int limit = 30000;
        int pause = 2000;
        QString sessionPath;   // given back once the clearing ends; empty: none
        int giveBackLimit = 5000;
        std::function<void(bool cleared, bool ours)> whenDone;
    };

    explicit ControllerGoodbyes(QObject* parent = nullptr);
    ~ControllerGoodbyes() override;

    // The process's one, made again when it was destroyed.
    static ControllerGoodbyes* instance();

    void giveBack(const DeviceAsker::Where& where, int connectTime, const QString& sessionPath, const QByteArray& token,
                  int limit);
    void leaveWebSession(const DeviceAsker::Where& where, int connectTime, const QByteArray& webSession, int limit);
    void clear(Clearing given);
    // Counts the object until it is destroyed.
    void hold(QObject* object);
    // Takes the object as its own child, and holds it.
    void adopt(QObject* object);
    // An object held for a web session a console holds, until that session goes back through
    // the door: a quit waits for a console that is still closing to give its session back.
    QObject* keepUntilGivenBack();
    // Waits, with a local event loop, for what is held to end: at most the larger of the
    // milliseconds and the time the clearings handed over may still need.
    void waitAtExit(int milliseconds);
    std::shared_ptr<Door> door() const { return entrance; }
    int holding() const { return held; }

Q_SIGNALS:
    void allGone();

private:
    struct Running;
    void leave(const DeviceAsker::Where& where, int connectTime, const QByteArray& webSession, int limit);
    bool endingOutsideTheWait();
    DeviceAsker* makeAsker(const DeviceAsker::Where& where, int connectTime, int limit, const DeviceAsker::Way& way);
    void readBeforeClearing(const std::shared_ptr<Running>& running);
    void sendClearing(const std::shared_ptr<Running>& running, const QByteArray& tag, bool star);
    void readClearingBack(const std::shared_ptr<Running>& running);
    void endClearing(const std::shared_ptr<Running>& running, bool cleared);

    int held = 0;
    std::shared_ptr<Door> entrance;
    QElapsedTimer clock;
    qint64 deadline = 0;
    bool waiting = false;
};

} // namespace zorv::core
