#pragma once

#include "base/result.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace zorv::core {
class SecretStore;
}

namespace zorv::ui {

// The servers on which this PC opened a display session, while it serves as a wall screen:
// nothing may be done to the machines from it. The list survives a restart in the secret
// store ("wall screen", the root addresses joined by line feeds) and is forgotten with every
// display link and display session when the wall screen ends.
class WallScreen : public QObject {
    Q_OBJECT
public:
    // Reads the kept list; a missing or unreadable one is empty.
    explicit WallScreen(core::SecretStore& secrets, QObject* parent = nullptr);
    ~WallScreen() override;

    // Notes a display session on the server at this root address.
    void add(const QString& url);
    void remove(const QString& url);
    // Forgets every display link with its session, every listed display session and the list.
    // Stops at the first failure: what was erased stays erased, the list keeps its entries.
    base::Result<void> end();

    const QStringList& addresses() const { return list; }

Q_SIGNALS:
    // The list became non-empty, or empty.
    void changed();

private:
    void write();

    core::SecretStore& secrets;
    QStringList list;
};

} // namespace zorv::ui
