#pragma once

#include "base/result.h"
#include "core/alerts/screen_watch.h"
#include "core/drivers/make_driver.h"
#include "core/rules/wall_file_parts.h"
#include "core/store/own_kvm.h"
#include "core/net/schedule.h"
#include "core/wall/driver_paces.h"
#include "core/wall/kvm_probe.h"
#include "core/wall/media_place.h"
#include "core/wall/wall_own_paces.h"
#include "core/wall/wall_source.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zorv::base {
class WipedText;
}

namespace zorv::core {

class OneSignIn;
class OwnActions;
class OwnDevice;
class OwnLive;
class OwnMedia;
class SecretStore;
class Settings;
struct MediaOffers;
struct BootOrderWas;
struct OwnKvm;
struct SettingsValues;

// The wall of this PC: it holds one driver per KVM record of the settings, asks each device
// what it is before anything is sent to it (its password least of all), paces the looks,
// answers the wall views as a WallSource and the media boxes as a MediaPlace, and keeps the
// list of KVMs with the password of each in the secret store, bound to what the device is
// reached by. GUI thread only; every answer comes on a later turn of the event loop.
class LocalWall : public QObject, public WallSource, public MediaPlace {
    Q_OBJECT
public:
    // The wall's own paces and the screen watch's.
    struct Own : WallOwnPaces {
        ScreenWatch::Paces watch;
    };
    template <typename T>
    using Answer = std::function<void(base::Result<T>)>;
    // Milliseconds of a steady clock; tests hand in their own.
    using Clock = std::function<qint64()>;
    using TwinCheck = std::function<std::optional<base::Error>(const QUrl&, const KvmProbe::Found&)>;

    // One device the wall holds.
    struct Held {
        QString id;
        OwnDevice* driver = nullptr; // owned; deleted later when let go, at the latest with the wall
        bool actionRunning = false;
        bool changeRunning = false;
        bool uploadRunning = false;
        qint64 passwordChanges = 0;
        std::map<quint64, std::function<void(base::Error)>> owed;
        std::unique_ptr<OwnLive> live;
        bool asked = false;
        quint64 askNumber = 0;
        bool askWanted = false;
        std::optional<base::Error> lastFailure;
        qint64 retryAt = 0;
        int failedAsks = 0;
        QList<std::function<void()>> afterAsk;
        bool heldForTwin = false;
        bool noDriver = false; // this copy has no driver for the record's family
        std::optional<qint64> httpsTriedAt; // when the plain JetKVM's HTTPS side was last asked
        Schedule::Step pacedLook; // the next look its driver's own pace makes due
        DriverKept kept;

        bool busy() const { return actionRunning || changeRunning || uploadRunning; }
    };

    LocalWall(Settings& settings, SecretStore& secrets, DriverPaces paces, Own own, QObject* parent = nullptr);
    LocalWall(Settings& settings, SecretStore& secrets, DriverPaces paces, QObject* parent = nullptr);
    ~LocalWall() override;

    // The wall's clock from now on (tests); the looks that drivers pace go by it too, on a
    // schedule of the wall's own whose due steps the test runs.
    void useClock(Clock clock);
    // The program is ending: every device is let go with "stopped" and no record is held any more.
    void end();
    // stop() on every held driver.
    void stopDrivers();
    OwnActions& actions() { return *saved; }
    ScreenWatch& screenWatch() { return *watch; }

    // The wall source.
    void askWall(Answer<Wall> answer) override;
    void askStatus(Answer<QHash<QString, Status>> answer) override;
    void askSnapshot(const QString& id, int width, double seconds, Answer<Snapshot> answer) override;
    void act(const QString& id, const Action& action, Answer<Done> answer) override;
    bool saysUnreachable(const QString& id, const base::Error& error) const override;
    void askSavedActions(Answer<QList<SavedAction>> answer) override;
    void askWakeTargets(const QString& id, Answer<QList<WakeTarget>> answer) override;
    void askConsole(const QString& id, Answer<QUrl> answer) override;
    void arrange(const QList<QString>& order, Answer<QList<QString>> answer) override;
    void openLive(const QString& id, Live::Need need, Answer<std::unique_ptr<Live>> answer) override;
    void forgetMark(const QString& id) override;
    void setView(const QString& id, const QString& view, Answer<QString> answer) override;

    // The media place.
    void askMedia(const QString& id, Answer<MediaList> answer) override;
    void mountMedia(const QString& id, const MediaMount& mount, Answer<MediaDone> answer) override;
    void unmountMedia(const QString& id, const QString& image, const QString& machine, const QString& listed,
        Answer<MediaDone> answer) override;
    void deleteMedia(const QString& id, const QString& image, const QString& machine, const QString& listed,
        Answer<MediaDone> answer) override;
    std::function<void()> uploadMedia(const QString& id, const QString& name, const QString& machine,
        const QString& listed, std::unique_ptr<QIODevice> file, Answer<MediaUploaded> answer) override;
    void askUpload(const QString& id, Answer<std::optional<MediaUploading>> answer) override;
    QByteArray placeKey() const override;
    bool isUnreachable(const base::Error& error) const override;
    base::Result<void> stillTheSame(const QString& id, const QString& seen) const override;
    // Which device a media request concerns: address, pin, and a guest's vmid or a JetKVM's number.
    static QString mediaIdentity(const OwnKvm& record);

    // The list.
    const QList<OwnKvm>& kvms() const;
    QList<OwnKvm> keptFromOtherVersions() const;
    bool passwordKept(const QString& id) const;
    qint64 passwordChangeCount(const QString& id) const;
    bool isAsked(const QString& id) const;
    std::optional<QUrl> httpsAddressRefused(const QString& id) const;
    QSet<QString> withoutPassword() const;
    base::Result<QString> add(OwnKvm record, const QString& password);
    base::Result<void> remove(const QString& id);
    // What the devices report of themselves.
    base::Result<void> keepCertificatePem(const QString& id, const QByteArray& der);
    base::Result<void> machineChanged(const QString& id, const OwnDevice* device, const QString& was, const QString& now);
    base::Result<void> serverPlaceSaid(const QString& id, const OwnDevice* device, const QString& machine,
        const QString& place, bool amongSeveral);
    // A Proxmox guest's boot order from before the program changed it, written at once.
    base::Result<void> keepBootOrderWas(const QString& id, const OwnDevice* device, const std::optional<BootOrderWas>& was);

    // Wall files. Passwords are given only when asked for, which is for a sealed file alone;
    // the positions of the devices whose password could not be given come with them.
    struct FromFile {
        OwnKvm record;
        QString password;
        QString certificatePem;
    };
    base::Result<exchange::DeviceExport> exportDevices(bool passwordsWanted);
    QList<base::Result<QString>> takeFromFile(const QList<FromFile>& devices);
    exchange::WallPart wallSettingsForFile() const;
    base::Result<void> takeWallSettings(const exchange::WallPart& part);

    // Changing a record.
    base::Result<void> change(const QString& id, OwnKvm record, const std::optional<QString>& password,
        const std::optional<KvmProbe::Found>& seen);
    base::Result<void> trustCertificate(const QString& id, const QByteArray& certificate);
    base::Result<void> checkMove(const QString& id, const QUrl& address) const;
    base::Result<std::unique_ptr<OneSignIn>> signInAt(const QString& id, const QUrl& address, const QString& user,
        const DriverPaces& paces, const std::optional<KvmProbe::Found>& seen);
    static std::optional<OwnKvm> recordOverHttps(const OwnKvm& record, const KvmProbe::Found& found,
        const DriverPaces& paces);

    // A check that refuses an address that answers as another device of the wall.
    TwinCheck twinCheckFor(const QString& id);

Q_SIGNALS:
    void portableSettingsChanged();
    // The records, or what the wall shows of them, changed.
    void changed();
    // Something new came from the devices.
    void cameToSomething();
    // A look of that device begins.
    void looking(QString id);
    // What the wall learned by itself could not be written to the settings file; it is
    // written again with the next change.
    void notSaved(QString code, QString message);

private:
    friend struct LocalWallProbe; // the tests' look inside
    struct Answers;
    struct StatusWait;
    struct LookAsked {
        quint64 number = 0;
        QList<std::function<void()>> waiters;
    };
    struct MediaSide;

    qint64 now() const;
    quint64 nextNumber() { return ++counter; }
    Held* heldOf(const QString& id) const;
    const OwnKvm* recordOf(const QString& id) const;
    // Holding and letting go.
    void hold(const OwnKvm& record, const base::WipedText& password, bool asked);
    void makeDriverFor(Held& held, const OwnKvm& record, const base::WipedText& password);
    void letGo(Held& held, const base::Error& error);
    // Deletes a driver or live let go after the current event, or with the wall when sooner.
    void goLater(QObject* object);
    void listenTo(Held& held);
    base::WipedText readPassword(const OwnKvm& record);
    template <typename T>
    std::function<void(base::Result<T>)> owedBy(Held& held, std::function<void(base::Result<T>)> answer);
    // Asking what a device is.
    bool ask(Held& held);
    void askWindowEnded(const QString& id, quint64 number);
    void startLook(Held& held);
    void judge(const QString& id, quint64 number, const OwnKvm& asked, const std::shared_ptr<Answers>& answers);
    void failAsk(Held& held, base::Error error);
    void beginWaitingAsks();
    base::Error verdictOf(const KvmProbe::Found& found, const OwnKvm& record) const;
    KvmProbe& probeFor(const OwnKvm& record);
    // Twins.
    const OwnKvm* notedTwinOf(const QString& id) const;
    std::optional<OwnKvm> twinOfAnswer(const QString& id, const KvmProbe::Found& found) const;
    std::optional<base::Error> twinError(const QString& id, const QUrl& address, const KvmProbe::Found& found);
    void holdAsTwin(Held& held, const OwnKvm& twin);
    void noteTwin(const QString& id, const QString& twin);
    std::optional<base::Error> followOntoHttps(const QString& id, const QUrl& plain, const KvmProbe::Found& found,
        bool* followed);
    // Looks and status.
    void queueLooks(const QList<QString>& ids, std::function<void()> waiter);
    void beginDueLooks();
    void endLook(const QString& id, quint64 number);
    // Looks a driver paces itself start when they are due, not at the next status question.
    Schedule& lookSchedule();
    void paceLook(Held& held);
    void pacedLookDue(const QString& id, const OwnDevice* driver);
    void tellSoon();
    Status statusOfHeld(const Held& held) const;
    void answerStatus(const std::shared_ptr<StatusWait>& wait);
    QList<ScreenWatch::Watched> watchedMachines() const;
    void keepRecords(const QList<OwnKvm>& records, const QHash<QString, QString>& pems);
    void writeLater();
    // Writing the list now.
    base::Result<void> saveKvms(const QList<OwnKvm>& records, const QHash<QString, QString>& pems,
        const QSet<QString>& kept, const QString& what);
    base::Result<void> saveKvmsKeepingTheRest(const QList<OwnKvm>& records, const QString& what);
    // A Redfish driver's server took a machine identity, or was found at a place: kept in the
    // record while the driver is still the one held and the record still says `before` (or
    // `machine`).
    base::Result<void> learnMachine(const QString& id, const OwnDevice* device, const QString& before,
        const QString& now);
    base::Result<void> learnServerPlace(const QString& id, const OwnDevice* device, const QString& machine,
        const ServerPlace& place);
    // A JetKVM driver learned its device's number: kept in the record while the driver is still
    // the one held and the record is still the JetKVM at `address` that said `before`.
    base::Result<void> learnNumber(const QString& id, const OwnDevice* device, const QUrl& address,
        const QString& before, const QString& now);
    // A JetKVM driver heard its HTTPS side: the device is followed onto HTTPS, or checked for a
    // twin on the wall by the certificate it showed.
    void heardHttps(const QString& id, const OwnDevice* device, const QUrl& plain, const KvmProbe::Found& found);
    void heardCertificate(const QString& id, const OwnDevice* device, const QUrl& plain, const QByteArray& shown);
    base::Result<void> replace(const QString& id, OwnKvm next, const std::optional<QString>& password,
        const QString& what, bool certificateOnly, const std::optional<KvmProbe::Found>& seen);
    // The media side.
    base::Result<MediaSide> mediaSideOf(const QString& id, const QString& machine, const QString& verb) const;
    void changeMedia(const QString& id, const QString& image, const QString& machine, const QString& verb,
        bool mayRestart, std::function<void(OwnMedia&, std::function<void(base::Result<MediaDone>)>)> call,
        Answer<MediaDone> answer);

    Settings& settings;
    SecretStore& secrets;
    std::unique_ptr<OwnActions> saved;
    std::unique_ptr<ScreenWatch> watch;
    DriverPaces paces;
    Own own;
    std::vector<std::unique_ptr<Held>> holders;
    // The drivers and lives let go and deleted later: those still there go with the wall, so a
    // wall made right after this one never finds their network managers in use.
    QList<QPointer<QObject>> goingAway;
    qsizetype goingAwayKept = 0;
    // The held devices by id (the first held under an id): a wall of thousands finds a device
    // for each look, answer and action without going through the list.
    QHash<QString, Held*> heldById;
    quint64 counter = 0;
    QSet<quint64> asksInWindow;
    QSet<quint64> asksUnderWay;
    QList<QString> lookQueue;
    QHash<QString, LookAsked> looksAsked;
    QTimer tellTimer;
    QTimer tidyTimer;
    QTimer looksTimer;
    std::unique_ptr<Schedule> ownSchedule; // the test clock's; empty: the thread's
    QTimer writeTimer;
    QElapsedTimer started;
    Clock clock;
    qint64 lastBatchAt = -1000000;
    qint64 firstUnwrittenAt = 0;
    bool ending = false;
    std::unique_ptr<KvmProbe> probe;
    std::unique_ptr<KvmProbe> redfishProbe;
};

} // namespace zorv::core
