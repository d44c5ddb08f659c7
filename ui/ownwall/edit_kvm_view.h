#pragma once

#include "ui/ownwall/handed_over_secrets.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <utility>

namespace zorv::ui {

// What a window's Edit-a-KVM box shows: one KVM of this PC's wall to change, remove or review
// the certificate of. A review (or a saving stopped at a new address) puts two certificate
// digests side by side; a yes to what is shown is taken only after the two have stood still in
// front of the active window for a moment, and only as a yes to exactly that comparison. It
// does no work: requests go out as signals ending in `Asked`, the own wall answers through the
// report-back operations. GUI thread only.
class EditKvmView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString machine READ machine NOTIFY changed)
    Q_PROPERTY(QString called READ called NOTIFY changed)
    Q_PROPERTY(QString calledInASentence READ calledInASentence NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString user READ user NOTIFY changed)
    Q_PROPERTY(QString group READ group NOTIFY changed)
    Q_PROPERTY(bool watchable READ watchable NOTIFY changed)
    Q_PROPERTY(int noSignalMinutes READ noSignalMinutes NOTIFY changed)
    Q_PROPERTY(int unchangedMinutes READ unchangedMinutes NOTIFY changed)
    Q_PROPERTY(QString family READ family NOTIFY changed)
    Q_PROPERTY(QString certificate READ certificate NOTIFY changed)
    Q_PROPERTY(bool overPlainHttp READ overPlainHttp NOTIFY changed)
    Q_PROPERTY(bool https READ https NOTIFY changed)
    Q_PROPERTY(bool showsCertificate READ showsCertificate NOTIFY changed)
    Q_PROPERTY(bool forReview READ isForReview NOTIFY changed)
    Q_PROPERTY(bool removesOnly READ isRemovesOnly NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString asked READ askedWord NOTIFY changed)
    Q_PROPERTY(bool waitsForAnotherSignIn READ waitsForAnotherSignIn NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool mayKeepBoth READ keepBothOffered NOTIFY changed)
    Q_PROPERTY(QString useInstead READ useInsteadText NOTIFY changed)
    Q_PROPERTY(bool gone READ isGone NOTIFY changed)
    Q_PROPERTY(bool reviewed READ isReviewed NOTIFY changed)
    Q_PROPERTY(QString remembered READ rememberedText NOTIFY changed)
    Q_PROPERTY(QString presented READ presentedText NOTIFY changed)
    Q_PROPERTY(bool same READ same NOTIFY changed)
    Q_PROPERTY(QString presentedIsCalled READ presentedCalled NOTIFY changed)
    Q_PROPERTY(bool presentedSaysSo READ presentedSays NOTIFY changed)
    Q_PROPERTY(bool differs READ isDiffering NOTIFY changed)
    Q_PROPERTY(QString newAddress READ newAddressText NOTIFY changed)
    Q_PROPERTY(bool onWindowsWord READ isOnWindowsWord NOTIFY changed)
    Q_PROPERTY(bool plainHttpThere READ isPlainHttpThere NOTIFY changed)
    Q_PROPERTY(bool yesWasToAnother READ wasYesToAnother NOTIFY changed)
    Q_PROPERTY(bool yesWasOnWindowsWord READ wasYesOnWindowsWord NOTIFY changed)
    Q_PROPERTY(bool lookedAt READ isLookedAt WRITE setLookedAt NOTIFY changed)
    Q_PROPERTY(bool mayTrust READ mayTrust NOTIFY changed)
    Q_PROPERTY(QString savedAs READ savedAsText NOTIFY changed)
    Q_PROPERTY(bool ontoHttps READ isOntoHttps NOTIFY changed)
    Q_PROPERTY(QString bootOrderWas READ bootOrderWas NOTIFY changed)
    Q_PROPERTY(QString bootOrderWritten READ bootOrderWritten NOTIFY changed)
public:
    // The KVM as the box shows it.
    struct Kvm {
        QString machine;
        QString called;
        QString calledInASentence;
        QString name;
        QString address;
        QString user;
        QString group;
        QString family;
        QString certificate;
        bool overPlainHttp = false;
        bool https = false;
        bool watchable = false;
        int noSignalMinutes = 0;
        int unchangedMinutes = 0;
        QString bootOrderWas;
        QString bootOrderWritten;
        friend bool operator==(const Kvm&, const Kvm&) = default;
    };
    struct Watches {
        int noSignal = 0;
        int unchanged = 0;
        friend bool operator==(const Watches&, const Watches&) = default;
    };
    // What a yes is given to.
    struct Offer {
        QString machine;
        QByteArray presented;
        QString address; // the typed address a saving stopped at; empty for a review
        bool onWindowsWord = false;
        bool plainHttp = false;
        friend bool operator==(const Offer&, const Offer&) = default;
    };

    explicit EditKvmView(QObject* parent = nullptr);
    ~EditKvmView() override;

    QString machine() const { return kvm.machine; }
    QString called() const { return kvm.called; }
    QString calledInASentence() const { return kvm.calledInASentence; }
    QString name() const { return kvm.name; }
    QString address() const { return kvm.address; }
    QString user() const { return kvm.user; }
    QString group() const { return kvm.group; }
    bool watchable() const { return kvm.watchable; }
    int noSignalMinutes() const { return kvm.noSignalMinutes; }
    int unchangedMinutes() const { return kvm.unchangedMinutes; }
    QString family() const { return kvm.family; }
    QString certificate() const { return kvm.certificate; }
    bool overPlainHttp() const { return kvm.overPlainHttp; }
    bool https() const { return kvm.https; }
    bool showsCertificate() const;
    bool isForReview() const { return forReview; }
    bool isRemovesOnly() const { return removesOnly; }
    bool isBusy() const { return busy; }
    QString askedWord() const { return asked; }
    bool waitsForAnotherSignIn() const { return busy && signInWaiting; }
    QString problemText() const { return problem; }
    bool keepBothOffered() const { return mayKeepBoth; }
    QString useInsteadText() const { return problem.isEmpty() ? QString() : useInstead; }
    bool isGone() const { return gone; }
    bool isReviewed() const { return reviewed; }
    QString rememberedText() const { return remembered; }
    QString presentedText() const { return presented; }
    bool same() const { return reviewed && rememberedDigest == presentedDigest; }
    QString presentedCalled() const { return presentedIsCalled; }
    bool presentedSays() const { return presentedSaysSo; }
    bool isDiffering() const { return differs; }
    QString newAddressText() const { return newAddress; }
    bool isOnWindowsWord() const { return onWindowsWord; }
    bool isPlainHttpThere() const { return plainHttpThere; }
    bool wasYesToAnother() const { return yesWasToAnother; }
    bool wasYesOnWindowsWord() const { return yesWasOnWindowsWord; }
    bool isLookedAt() const { return lookedAt; }
    bool mayTrust() const { return (reviewed || differs) && presentedIsCalled.isEmpty() && yesMomentPassed; }
    QString savedAsText() const { return savedAs; }
    bool isOntoHttps() const { return ontoHttps; }
    QString bootOrderWas() const { return kvm.bootOrderWas; }
    QString bootOrderWritten() const { return kvm.bootOrderWritten; }

    // From the screen.
    Q_INVOKABLE void typeWatches(const QString& noSignal, const QString& unchanged);
    Q_INVOKABLE void openFor(const QString& machine, bool review);
    Q_INVOKABLE void openToRemove(const QString& machine);
    Q_INVOKABLE void save(QString name, QString address, QString user, QString password, QString group);
    Q_INVOKABLE void remove();
    Q_INVOKABLE void review();
    Q_INVOKABLE void trust();
    Q_INVOKABLE void saveKnownByWhatIsShown(QString name, QString address, QString user, QString password,
                                            QString group);
    Q_INVOKABLE void giveUp();
    Q_INVOKABLE void saveKeepingBoth(QString name, QString address, QString user, QString password, QString group);
    Q_INVOKABLE void closeReview();
    // The password line is about to be cleared: what it held is zeroed in place once the box has
    // closed, with every password handed over (see HandedOverSecrets).
    Q_INVOKABLE void lineClearing(QString password);
    // The box has closed, its lines cleared first.
    Q_INVOKABLE void closed();

    // From the window's other objects.
    void setLookedAt(bool on);
    void setAvailable(bool on);
    void close();
    // The moment before a yes, in milliseconds: after a yes to another comparison, and otherwise.
    void useMoments(int afterAnother, int usual);

    // The own wall's answers.
    void open(const Kvm& shown, bool review);
    void beginAsking(const QString& what);
    void gaveUp();
    void refuse(const QString& sentence, bool keepBoth, const QString& httpsAddress);
    void fillAnew(const Kvm& shown, const QString& sentence);
    void takeSaved(const Kvm& shown, bool movedOntoHttps);
    void tellSaved(const QString& calledNow);
    void tellRemoved(const QString& calledNow);
    void tellTrusted(const QString& calledNow);
    void tellSavedAsItClosed(const QString& calledNow, bool known, const QString& digestText, bool inTheClear);
    void tellTrustedAsItClosed(const QString& calledNow);
    void showReview(const QByteArray& rememberedNow, const QByteArray& presentedNow, const QString& calledBy,
                    bool saysSo);
    void showAtNewAddress(const QByteArray& rememberedNow, const QByteArray& presentedNow, const QString& typed,
                          bool windowsWord);
    void showPlainHttpThere(const QByteArray& rememberedNow, const QString& typed);
    void rename(const QString& calledNow, const QString& calledInASentenceNow);
    void markGone();
    void retypeAddress(const QString& typed);
    void tellSignInWaits();
    std::optional<Offer> offered() const;
    std::optional<Offer> saidYes() const { return saidYesTo; }
    std::optional<Watches> watchesTyped() const { return typedWatches; }

Q_SIGNALS:
    void changed();
    void opened();
    void filledAnew();
    void closeAsked();
    void done(QString what, QString name);
    void doneAsItClosed(QString what, QString name, bool known, QString certificate, bool overPlainHttp);
    void addressRetyped(QString address);
    void signInWaitsForAnEarlierOne();
    void openAsked(const QString& machine, bool review);
    // The password's buffer is zeroed as soon as the signal returns.
    void saveAsked(const QString& machine, const QString& name, const QString& address, const QString& user,
                   const QString& password, const QString& group, const QByteArray& saidYesTo, bool keepBoth);
    void removeAsked(const QString& machine);
    void reviewAsked(const QString& machine);
    void trustAsked(const QString& machine, const QByteArray& presented);
    void giveUpAsked(bool closing);

private:
    bool mayAsk() const { return available && !busy && !gone && !kvm.machine.isEmpty(); }
    bool yesPossible() const { return presentedIsCalled.isEmpty() && yesMomentPassed; }
    // An answer to the request under way: idle again, no yes awaited, no problem; false when
    // nothing was under way.
    bool takeAnswer();
    void showComparison(bool review, const QString& typed, bool windowsWord, const QString& calledBy, bool saysSo);
    void rememberTheYes();
    void showCertificates(const QByteArray& rememberedNow, const QByteArray& presentedNow);
    void startTheMoment();
    void forgetTheReview();
    void forgetTheYeses();
    void askSave(QString& name, QString& address, QString& user, QString& password, QString& group,
                 const QByteArray& yes, bool keepBoth);
    void finish(const char* what, const QString& calledNow);

    Kvm kvm;
    std::optional<Watches> typedWatches;
    bool available = true;
    bool forReview = false;
    bool removesOnly = false;
    bool openingToRemove = false;
    bool busy = false;
    bool signInWaiting = false;
    QString asked;
    QString problem;
    bool mayKeepBoth = false;
    QString useInstead;
    bool gone = false;
    bool reviewed = false;
    bool differs = false;
    QString newAddress;
    bool onWindowsWord = false;
    QString presentedIsCalled;
    bool presentedSaysSo = false;
    QString savedAs;
    bool ontoHttps = false;
    QString remembered;
    QString presented;
    QByteArray rememberedDigest;
    QByteArray presentedDigest;
    bool plainHttpThere = false;
    bool yesGiven = false;
    bool yesWasToAnother = false;
    bool yesWasOnWindowsWord = false;
    QHash<QString, std::pair<QByteArray, bool>> yesesByAddress;
    std::optional<Offer> saidYesTo;
    bool lookedAt = false;
    QTimer yesTimer;
    bool yesMomentPassed = false;
    int afterAnotherMoment = 3000;
    int usualMoment = 1000;
    HandedOverSecrets handedOver;
};

} // namespace zorv::ui
