#pragma once

#include "base/result.h"
#include "core/wall/kvm_probe.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

// Searches the private and link-local IPv4 addresses of a scope the user chose for KVMs: each
// address is asked with a short-lived probe, 16 at most at once, and every PiKVM, JetKVM or
// Redfish controller that answers is reported. Sends no password and adds nothing. One search
// runs at a time in the whole program. GUI thread only.
class Discovery : public QObject {
    Q_OBJECT
public:
    struct Network {
        QString name;
        QString label;
        QString address;
        QString cidr;
        int prefix = 0;
        qint64 hostCount = 0;
    };
    struct Device {
        QUrl address;
        int family = 0;
        QByteArray certificate;
        bool trustedBySystem = false;
    };
    struct Target {
        QUrl address;
        bool schemeGuessed = false;
    };
    struct Plan {
        int count = 0;
        bool confirmationNeeded = false;
    };
    using Prober = std::function<void(const QUrl&, QObject*, std::function<void(KvmProbe::Found)>)>;

    explicit Discovery(QObject* parent = nullptr);
    ~Discovery() override;

    static QList<Network> localNetworks();
    static base::Result<QList<Target>> parseScope(const QStringList& entries);
    static base::Result<Plan> checkScope(const QStringList& entries);
    std::optional<base::Error> start(const QStringList& entries, bool confirmed);
    void stop();
    bool isRunning() const { return running; }

Q_SIGNALS:
    void progress(int completed, int total);
    void found(zorv::core::Discovery::Device device);
    void problem(QString message);
    void finished(bool cancelled);

private:
    void askMore(quint64 asked);
    void ask(int index, const QUrl& address);
    void answered(quint64 asked, int index, QObject* holder, const QUrl& address, const KvmProbe::Found& found);
    void end();

    Prober prober;
    QList<Target> targets;
    QHash<int, QObject*> inFlight;
    std::unique_ptr<QObject> context;
    quint64 generation = 0;
    int next = 0;
    int completed = 0;
    bool running = false;
};

} // namespace zorv::core

Q_DECLARE_METATYPE(zorv::core::Discovery::Device)
