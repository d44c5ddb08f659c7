#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace zorv::platform {

// Asks the desktop to keep the display awake (the freedesktop screen saver's Inhibit) and
// lets it sleep again (UnInhibit with the cookie Inhibit gave). Where the bus offers no such
// service, or there is no session bus, nothing happens and nothing fails. The bus is never
// waited on: a wish that changes while Inhibit is under way is settled when its answer comes.
// GUI thread only.
class StayAwake : public QObject {
    Q_OBJECT
public:
    // The session bus.
    explicit StayAwake(QObject* parent = nullptr);
    // The given bus (a test's private one).
    explicit StayAwake(const QDBusConnection& bus, QObject* parent = nullptr);
    // Lets the display sleep again when it was kept awake.
    ~StayAwake() override;

    void set(bool awake);

private:
    void inhibit();
    void release();

    QDBusConnection bus;
    bool wanted = false;
    bool asking = false;
    std::optional<uint> cookie;
};

} // namespace zorv::platform
