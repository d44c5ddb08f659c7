#pragma once

#include "ui/reached.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace zorv::core {
struct Machine;
struct Status;
} // namespace zorv::core

namespace zorv::ui {

// The face of a merged wall that the machine actions and the windows' live pictures work
// against. Every machine is named by its merged key (see merged_key.h). GUI thread only;
// every operation answers at once.
class WallMachines : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WallMachines() override;

    // The machines in wall order, each with its merged key as its id. Valid until the next
    // wallChanged(); a caller that keeps one copies it.
    virtual const QList<core::Machine>& machines() const = 0;
    // The latest status of every machine by merged key. Valid until the next statusChanged().
    virtual const QHash<QString, core::Status>& statuses() const = 0;
    // How the machine is reached; empty when the key is not on the wall.
    virtual Reached reached(const QString& key) const = 0;
    // The name under which an action on the machine is remembered as under way, shared by
    // every wall that shows the same machine; the key itself where the wall has no naming.
    virtual QString nameFor(const QString& key) const = 0;
    // The source that holds the machine looks again soon; nothing for an unknown key.
    virtual void askSoon(const QString& key) = 0;

Q_SIGNALS:
    // A machine came or went, the order or a machine's record changed.
    void wallChanged();
    void statusChanged();
    // A machine told to resume may show live pictures again.
    void liveMayOpenAgain(QString key);
};

} // namespace zorv::ui
