#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>

namespace zorv::ui {

// What the consoles of a session say of the machines whose live stream stopped, shared by the
// merged walls of all its windows, so that every card of a machine says what its consoles say
// as they say it. Each console tells the machine it shows (by the session's name for it) and
// how old its picture is while the stream stopped. GUI thread only.
class StoppedLives : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The console (any address of its own) shows the machine and says its stream stopped, its
    // picture this many seconds old; -1, or an empty machine: it says nothing of the kind.
    void tell(const void* console, const QString& machine, std::int64_t seconds);
    // The console is gone.
    void forget(const void* console);
    // The age the consoles of the machine say of its picture while its stream stopped: the
    // oldest where several say it; -1 where none does.
    std::int64_t of(const QString& machine) const;

Q_SIGNALS:
    // What is said of the machine changed.
    void changed(const QString& machine);

private:
    struct Said {
        QString machine;
        std::int64_t seconds = -1;
    };
    QHash<const void*, Said> said;
};

} // namespace zorv::ui
