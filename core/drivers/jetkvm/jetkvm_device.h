#pragma once

#include "base/result.h"
#include "base/wiped_text.h"
#include "core/drivers/jetkvm/jetkvm_storage_answers.h"
#include "core/input/us_key_strokes.h"
#include "core/json/json_value.h"
#include "core/net/device_asker.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/driver_paces.h"
#include "core/wall/kvm_probe.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class DeviceLine;
class JetKvmConnection;
class JetKvmViewer;
struct JetKvmKept;


// The driver of one JetKVM of this PC's wall. It tells which JetKVM answers at the address
// (its device number), signs in with the saved password (wrong passwords paced process-wide)
// and keeps the session cookie "authToken", opens the signalling line that a WebRTC connection
// starts from, and looks at the device on the wall's pace. GUI thread only; every callback is
// called once, never before the call that took it returns; late answers for a device that is
// gone are dropped. Its virtual media are the images on the JetKVM's own storage, asked about
// and changed over the viewer's connection.
class JetKvmDevice : public OwnDevice, public OwnMedia {
    Q_OBJECT

public:
    struct Where {
        QUrl address;           // http:// or https://
        bool pinned = false;    // known by its certificate
        QByteArray certificate; // SHA-256 of the pinned certificate; may be empty
        QString number;         // the device number the record holds; empty when none
    };

    // Which JetKVM answers.
    struct Identity {
        QString model; // always "JetKVM"
        QString version;
        std::optional<QString> number;
    };

    // Failures to reach the JetKVM in a row, and the wait they earned.
    struct Trouble {
        int count = 0;
        qint64 until = 0; // device clock
        std::optional<base::Error> last;

        void note(const base::Error& error, qint64 now, const JetKvmPace& paces);
    };

    // Milliseconds of a steady clock; tests hand in their own.
    using Clock = std::function<qint64()>;
    using TokenAnswer = std::function<void(base::Result<QByteArray>)>;
    using LineAnswer = std::function<void(base::Result<DeviceLine*>)>;
    using TwinCheck = std::function<std::optional<base::Error>(const QUrl&, const KvmProbe::Found&)>;

    // Takes the password over (the text handed in is wiped) and copies the paces.
    JetKvmDevice(const Where& where, QString password, const JetKvmPace& paces,
                 std::shared_ptr<JetKvmKept> kept, QObject* parent = nullptr);
    JetKvmDevice(const Where& where, QString password, const JetKvmPace& paces, QObject* parent = nullptr);
    ~JetKvmDevice() override;

    // The wall's operations.
    Status status() const override;
    bool lookDue() const override;
    void look() override;
    void afterLook(int milliseconds, std::function<void(bool)> done) override;
    void askSnapshot(int width, std::function<void(base::Result<Snapshot>)> answer) override;
    void act(const Action& action, std::function<void(base::Result<Done>)> answer) override;
    void askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer) override;
    void stop() override;
    std::unique_ptr<OwnLive> makeLive() override;

    // Virtual media.
    std::optional<MediaOffers> mediaWays() const override;
    void askMedia(std::function<void(base::Result<MediaList>)> answer) override;
    void mountMedia(const MediaMount& mount, std::function<void(base::Result<MediaDone>)> answer) override;
    void unmountMedia(const QString& image, std::function<void(base::Result<MediaDone>)> answer) override;
    void deleteMedia(const QString& image, std::function<void(base::Result<MediaDone>)> answer) override;
    std::function<void()> uploadMedia(const QString& name, std::unique_ptr<QIODevice> file,
        std::function<void(base::Result<MediaUploaded>)> answer) override;
    std::optional<MediaUploading> uploadUnderWay() const override;
    // Keeps a "getVirtualMediaState" answer; "Method not found" says the JetKVM has no virtual
    // media, any other failure changes nothing.
    void keepMediaState(const base::Result<json::Value>& answer);
    // What is in the JetKVM's drive as last heard; none until it was heard.
    std::optional<MountedMedia> mountedNow() const;
    // The name of this JetKVM's storage in the memory of image digests.
    QString storageKey() const;
    // One JSON-RPC call on a connection that may be gone (then answered at once, "dropped").
    static void askOn(const QPointer<JetKvmConnection>& connection, const QString& method, const QJsonObject& params,
                      std::function<void(base::Result<json::Value>)> answer, std::optional<int> timeoutMs = {});

    // Which JetKVM answers at the address (the adding and editing flows).
    void identify(std::function<void(base::Result<Identity>)> done);
    // The signalling line, let in and handed over (the caller becomes its owner).
    void lineForConnection(LineAnswer then);
    // The session token (empty when the JetKVM signs in nobody), signing in when needed.
    void withToken(TokenAnswer done);
    // Judges a "/device" answer: which JetKVM it is against the card's number. Without
    // `mustKnow` an answer that cannot be read while the card holds no number is no error.
    std::optional<base::Error> judgeWhich(const base::Result<DeviceAsker::Reply>& answer, bool mustKnow,
                                          std::optional<QString>& number);
    // The owner's check of an address a probe found (the wall refuses a twin of another card).
    void setTwinCheck(TwinCheck check) { twinCheck = std::move(check); }
    // Forgets the sign-in waits that address and password earned.
    static void forgetSignIns(const QUrl& address, const QString& password, const JetKvmPace& paces);
    // Whether the wall should read the error as the machine not answering: "timeout".
    static bool saysNoAnswer(const base::Error& error);
    // The wall probed the other way itself just now.
    void otherWayLookedNow();

    // Somebody acts on the JetKVM from this PC: a session another sign-in took may be taken
    // back (signing in anew signs out whoever signed in at its own page).
    void takeSessionBack();
    // The JetKVM refused a session that had worked, since another sign-in took it.
    static base::Error sessionTakenError();

    // The trouble reaching the JetKVM; one that did not answer at all went away (wentAway).
    base::Error noteFailure(const base::Error& error);
    std::optional<base::Error> heldFailure() const;
    qint64 waitLeft() const;
    void forgetTrouble();
    void seenNow();

    const QUrl& deviceAddress() const { return address; }
    // The "another_machine" verdict while another JetKVM answers at the address.
    std::optional<base::Error> anotherMachineVerdict() const { return anotherMachine; }
    JetKvmViewer& theViewer() { return *viewer; }

    // The device clock from now on (tests).
    void useClock(Clock given);

Q_SIGNALS:
    // A JetKVM answers at `at`, the HTTPS twin of the plain address `from`.
    void offersHttps(QUrl from, QUrl at, zorv::core::KvmProbe::Found found);
    // The HTTPS address `at` showed a certificate (its SHA-256 `shown`) that was not taken.
    void httpsShowed(QUrl from, QUrl at, QByteArray shown);
    // The device number became known.
    void knownAs(QUrl from, QString before, QString now);

private:
    friend struct JetKvmDeviceProbe; // the tests' look inside

    struct Road;
    struct Identifying;
    struct SignInOut;
    struct SignInCame;
    struct Upload;

    qint64 now() const;
    void passOnCertificate(const QByteArray& der);
    DeviceAsker* newAsker();
    SignInPacing& pacing() const;
    SignInPacing::Key pacingKey() const;
    SignInPacing::Paces bases() const;
    bool otherTryUnderWay() const;
    std::optional<QUrl> httpsTwin() const;
    KvmProbe& theProbe();

    // The road to the signalling line.
    void walk(const std::shared_ptr<Road>& road);
    void askForTheLine(const std::shared_ptr<Road>& road);
    void askWhichItIs(const std::shared_ptr<Road>& road, const QByteArray& used);
    void openLine(const std::shared_ptr<Road>& road, const QByteArray& used);
    void arrive(const std::shared_ptr<Road>& road, base::Result<DeviceLine*> result);
    void finish(const std::shared_ptr<Identifying>& identifying, base::Result<Identity> result);
    // `saved` is the given JetKVM's number in the form cards were saved with before.
    std::optional<base::Error> judge(const QString& given, const QString& saved = {});
    void sessionRefused(const std::shared_ptr<Road>& road, const QByteArray& used);
    void rejected(std::function<void(base::Error)> onError);
    void freshFromItsBox(std::function<void(bool)> done);

    // Signing in.
    std::optional<base::Error> whyNotNow() const;
    void afterTheOtherSignIn();
    void signIn();
    void signInNow();
    void failedBeforeSending(DeviceAsker* asker, const base::Error& error);
    void sendSignIn(DeviceAsker* asker);
    void signInCame(const SignInCame& came);
    void endSignIn(const base::Result<QByteArray>& result);

    // Looking.
    void lookThePlainWay();
    // The JetKVM did not answer at all: the marks of who held it are forgotten.
    void wentAway();
    void lookTheOtherWay(bool failed);
    void endLook(Status status, bool overConnection);
    Status statusOfError(const base::Error& error);
    static QStringList canWords(bool atx, bool media);

    // Actions.
    void press(const Action& action, std::function<void(base::Result<Done>)> answer);
    void typeOn(std::vector<KeyStroke> reports, std::optional<QString> text,
                std::function<void(base::Result<Done>)> answer);
    void typeNext();

    // Virtual media.
    using MediaAnswer = std::function<void(base::Result<MediaDone>)>;
    void withMediaConnection(std::function<void(base::Result<QPointer<JetKvmConnection>>)> answer);
    void askVm(const QPointer<JetKvmConnection>& connection,
               std::function<void(base::Result<std::optional<MountedMedia>>)> answer);
    void listFiles(const QPointer<JetKvmConnection>& connection,
                   std::function<void(base::Result<jetkvm::Files>)> answer);
    void mountFound(const QPointer<JetKvmConnection>& connection, const MediaMount& mount, bool restart,
                    const MediaAnswer& answer);
    void restartForMedia(const QString& machine, std::function<void(base::Result<QString>)> answer);
    void unmountAsked(const QPointer<JetKvmConnection>& connection, const QString& image, const MediaAnswer& answer);
    void deleteListed(const QPointer<JetKvmConnection>& connection, const QString& image, const MediaAnswer& answer);
    bool mountedAsAsked(const std::optional<MountedMedia>& mounted, const MediaMount& mount) const;
    void lookDueNow();

    // Uploading an image.
    using LeftAnswer = std::function<void(std::optional<QString>)>;
    void uploadListed(const std::shared_ptr<Upload>& upload, const QPointer<JetKvmConnection>& connection,
                      const jetkvm::Files& files);
    void spaceAnswered(const std::shared_ptr<Upload>& upload, const QPointer<JetKvmConnection>& connection,
                       const json::Value& space);
    void notStarted(const std::shared_ptr<Upload>& upload, const base::Error& error);
    void opened(const std::shared_ptr<Upload>& upload, const jetkvm::Started& started);
    void carry(const std::shared_ptr<Upload>& upload, const QString& uploadId);
    void askWhich(const std::shared_ptr<Upload>& upload, const QString& uploadId, const QByteArray& token);
    void post(const std::shared_ptr<Upload>& upload, const QString& uploadId, const QByteArray& token);
    void written(const std::shared_ptr<Upload>& upload, const base::Result<DeviceAsker::Reply>& answer);
    void confirmWhole(const std::shared_ptr<Upload>& upload, const jetkvm::Files& files);
    void cut(const std::shared_ptr<Upload>& upload, const base::Error& failure);
    void discard(const QString& name, LeftAnswer answer);
    void endUpload(const std::shared_ptr<Upload>& upload, base::Result<MediaUploaded> result);
    void forgetSession(const QByteArray& used);

    static base::Error lineEndError(int reason);
    base::Error plainOnly(const QUrl& plain) const;

    // Typing jobs, one at a time in the order asked; stop() raises the count of stops.
    QList<std::function<void(bool stopped)>> typingQueue;
    bool typingUnderWay = false;
    quint64 stopCount = 0;

    QUrl address;
    bool trusted = false;
    QByteArray certificate;
    QString givenNumber;
    base::WipedText password;
    JetKvmPace paces;
    std::shared_ptr<JetKvmKept> kept;
    DeviceAsker* asker = nullptr;
    Clock clock;

    QByteArray token;
    bool noPassword = false;
    bool signingIn = false;
    std::shared_ptr<SignInOut> signInUnderWay;
    bool certificateTold = false;
    qint64 lastAnswer = -1;
    QList<TokenAnswer> owedTokens;
    std::optional<base::Error> refusal;
    std::optional<std::optional<SignInPacing::State>> refusalMark;
    // How the last road to the signalling line ended when it ended without a line: the card
    // tells it while the JetKVM answers its status.
    std::optional<base::Error> roadTrouble;
    // Somebody acted since the session was last let in: a refused session is signed in anew.
    bool takeBack = false;
    QByteArray letInWith; // the token the last signalling line was let in with
    Trouble reachTrouble;
    Trouble plainTrouble;
    std::optional<qint64> lastSeen; // seconds since the epoch
    std::optional<qint64> lastOtherWayLook;
    bool otherWayUnderWay = false;
    std::optional<qint64> plainFailingSince;
    std::optional<QUrl> plainAddress;
    KvmProbe* probe = nullptr;
    TwinCheck twinCheck;
    QString number;
    std::optional<base::Error> anotherMachine;
    QString version;
    std::optional<Status> lastStatus;
    bool lookedOverConnection = false;
    // Whether the last look over the connection found its power board; unknown before one.
    std::optional<bool> boardSeen;
    qint64 lastLook = 0;
    bool lookUnderWay = false;
    std::unique_ptr<JetKvmViewer> viewer;
    // The media side: the last "getVirtualMediaState" answer and the newest listing's entries.
    bool mediaKnown = false;
    json::Value mediaState;
    jetkvm::Entries lastListing;
    std::shared_ptr<Upload> upload; // the upload under way from this PC
};

} // namespace zorv::core
