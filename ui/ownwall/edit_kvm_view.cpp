#include "ui/ownwall/edit_kvm_view.h"

#include "base/wipe.h"
#include "core/localwall/kvm_certificate_review.h"
#include "core/rules/watch_minutes.h"

#include <QPointer>

namespace zorv::ui {

namespace {

int minutesOf(const QString& typed)
{
    bool number = false;
    const qlonglong read = typed.trimmed().toLongLong(&number, 10);
    return number ? core::clampWatchMinutes(read) : 0;
}

} // namespace

EditKvmView::EditKvmView(QObject* parent)
    : QObject(parent)
{
    yesTimer.setSingleShot(true);
    connect(&yesTimer, &QTimer::timeout, this, [this] {
        yesMomentPassed = true;
        Q_EMIT changed();
    });
}

EditKvmView::~EditKvmView() = default;

bool EditKvmView::showsCertificate() const
{
    return kvm.https || kvm.address.startsWith(u"vncs://");
}

void EditKvmView::useMoments(int afterAnother, int usual)
{
    afterAnotherMoment = afterAnother;
    usualMoment = usual;
}

void EditKvmView::typeWatches(const QString& noSignal, const QString& unchanged)
{
    typedWatches = Watches{minutesOf(noSignal), minutesOf(unchanged)};
}

void EditKvmView::openFor(const QString& shown, bool wantsReview)
{
    if (!available || busy)
        return;
    openingToRemove = false;
    Q_EMIT openAsked(shown, wantsReview);
}

void EditKvmView::openToRemove(const QString& shown)
{
    if (!available || busy)
        return;
    openingToRemove = true;
    Q_EMIT openAsked(shown, false);
    openingToRemove = false;
}

void EditKvmView::askSave(QString& typedName, QString& typedAddress, QString& typedUser, QString& password,
    QString& typedGroup, const QByteArray& yes, bool keepBoth)
{
    handedOver.keep(password);
    Q_EMIT saveAsked(kvm.machine, typedName, typedAddress, typedUser, password, typedGroup, yes, keepBoth);
    base::wipe(password);
}

void EditKvmView::lineClearing(QString password)
{
    handedOver.keep(password);
    base::wipe(password);
}

void EditKvmView::save(QString typedName, QString typedAddress, QString typedUser, QString password, QString typedGroup)
{
    if (mayAsk())
        askSave(typedName, typedAddress, typedUser, password, typedGroup, {}, false);
    base::wipe(password);
}

void EditKvmView::saveKeepingBoth(QString typedName, QString typedAddress, QString typedUser, QString password,
    QString typedGroup)
{
    if (mayAsk() && mayKeepBoth)
        askSave(typedName, typedAddress, typedUser, password, typedGroup, {}, true);
    base::wipe(password);
}

void EditKvmView::saveKnownByWhatIsShown(QString typedName, QString typedAddress, QString typedUser,
    QString password, QString typedGroup)
{
    if (!mayAsk() || !differs || !yesPossible()) {
        base::wipe(password);
        return;
    }
    rememberTheYes();
    const QPointer<EditKvmView> alive(this);
    askSave(typedName, typedAddress, typedUser, password, typedGroup, presentedDigest, false);
    if (alive)
        saidYesTo.reset();
}

void EditKvmView::remove()
{
    if (mayAsk())
        Q_EMIT removeAsked(kvm.machine);
}

void EditKvmView::review()
{
    if (mayAsk())
        Q_EMIT reviewAsked(kvm.machine);
}

void EditKvmView::trust()
{
    if (!mayAsk() || !reviewed || !yesPossible())
        return;
    rememberTheYes();
    const QPointer<EditKvmView> alive(this);
    Q_EMIT trustAsked(kvm.machine, presentedDigest);
    if (alive)
        saidYesTo.reset();
}

void EditKvmView::giveUp()
{
    if (busy)
        Q_EMIT giveUpAsked(false);
}

void EditKvmView::closeReview()
{
    if (busy || !(reviewed || differs))
        return;
    forgetTheReview();
    problem.clear();
    Q_EMIT changed();
}

void EditKvmView::closed()
{
    handedOver.wipe();
    if (busy)
        Q_EMIT giveUpAsked(true);
    if (kvm == Kvm() && !forReview && !removesOnly && !busy && !gone && !reviewed && !differs && asked.isEmpty()
        && problem.isEmpty() && savedAs.isEmpty())
        return;
    kvm = Kvm();
    forReview = false;
    removesOnly = false;
    busy = false;
    asked.clear();
    problem.clear();
    gone = false;
    savedAs.clear();
    ontoHttps = false;
    forgetTheYeses();
    Q_EMIT changed();
}

void EditKvmView::setLookedAt(bool on)
{
    if (on == lookedAt)
        return;
    lookedAt = on;
    yesMomentPassed = false;
    yesTimer.stop();
    startTheMoment();
    QMetaObject::invokeMethod(this, &EditKvmView::changed, Qt::QueuedConnection);
}

void EditKvmView::setAvailable(bool on)
{
    if (on == available)
        return;
    available = on;
    if (!available) {
        Q_EMIT closeAsked();
        closed();
    }
}

void EditKvmView::close()
{
    Q_EMIT closeAsked();
    closed();
}

void EditKvmView::open(const Kvm& shown, bool wantsReview)
{
    if (busy)
        return;
    kvm = shown;
    typedWatches.reset();
    forReview = wantsReview;
    removesOnly = openingToRemove && !wantsReview;
    asked.clear();
    problem.clear();
    savedAs.clear();
    gone = false;
    ontoHttps = false;
    forgetTheYeses();
    Q_EMIT changed();
    Q_EMIT opened();
    if (wantsReview && mayAsk())
        Q_EMIT reviewAsked(kvm.machine);
}

void EditKvmView::beginAsking(const QString& what)
{
    busy = true;
    asked = what;
    signInWaiting = false;
    problem.clear();
    useInstead.clear();
    savedAs.clear();
    mayKeepBoth = false;
    ontoHttps = false;
    Q_EMIT changed();
}

bool EditKvmView::takeAnswer()
{
    if (!busy)
        return false;
    busy = false;
    yesGiven = false;
    problem.clear();
    return true;
}

void EditKvmView::gaveUp()
{
    if (takeAnswer())
        Q_EMIT changed();
}

void EditKvmView::refuse(const QString& sentence, bool keepBoth, const QString& httpsAddress)
{
    if (!busy)
        return;
    busy = false;
    yesGiven = false;
    problem = gone ? QString() : sentence;
    mayKeepBoth = keepBoth && !problem.isEmpty();
    useInstead = problem.isEmpty() ? QString() : httpsAddress;
    if (differs)
        forgetTheReview();
    Q_EMIT changed();
}

void EditKvmView::fillAnew(const Kvm& shown, const QString& sentence)
{
    if (!busy)
        return;
    busy = false;
    problem = sentence;
    useInstead.clear();
    kvm = shown;
    forgetTheYeses();
    Q_EMIT changed();
    Q_EMIT filledAnew();
}

void EditKvmView::takeSaved(const Kvm& shown, bool movedOntoHttps)
{
    if (!busy)
        return;
    busy = false;
    problem.clear();
    kvm = shown;
    savedAs = shown.calledInASentence;
    ontoHttps = movedOntoHttps;
    forgetTheYeses();
    Q_EMIT changed();
    Q_EMIT filledAnew();
}

void EditKvmView::finish(const char* what, const QString& calledNow)
{
    if (!takeAnswer())
        return;
    Q_EMIT changed();
    Q_EMIT done(QString::fromLatin1(what), calledNow);
}

void EditKvmView::tellSaved(const QString& calledNow)
{
    finish("saved", calledNow);
}

void EditKvmView::tellRemoved(const QString& calledNow)
{
    finish("removed", calledNow);
}

void EditKvmView::tellTrusted(const QString& calledNow)
{
    finish("trusted", calledNow);
}

void EditKvmView::tellSavedAsItClosed(const QString& calledNow, bool known, const QString& digestText, bool inTheClear)
{
    Q_EMIT doneAsItClosed(QStringLiteral("saved"), calledNow, known, digestText, inTheClear);
}

void EditKvmView::tellTrustedAsItClosed(const QString& calledNow)
{
    Q_EMIT doneAsItClosed(QStringLiteral("trusted"), calledNow, false, QString(), false);
}

void EditKvmView::showReview(const QByteArray& rememberedNow, const QByteArray& presentedNow, const QString& calledBy,
    bool saysSo)
{
    if (!busy)
        return;
    yesWasToAnother = yesGiven && reviewed && presentedNow != presentedDigest;
    takeAnswer();
    showComparison(true, QString(), false, calledBy, !calledBy.isEmpty() && saysSo);
    showCertificates(rememberedNow, presentedNow);
    Q_EMIT changed();
}

void EditKvmView::showAtNewAddress(const QByteArray& rememberedNow, const QByteArray& presentedNow, const QString& typed,
    bool windowsWord)
{
    if (!busy)
        return;
    const auto earlier = yesesByAddress.constFind(typed);
    yesWasToAnother = earlier != yesesByAddress.cend()
        && (earlier->first != presentedNow || earlier->second != windowsWord);
    yesWasOnWindowsWord = yesWasToAnother && earlier->second;
    takeAnswer();
    showComparison(false, typed, windowsWord, QString(), false);
    plainHttpThere = false;
    showCertificates(rememberedNow, presentedNow);
    Q_EMIT changed();
}

void EditKvmView::showPlainHttpThere(const QByteArray& rememberedNow, const QString& typed)
{
    if (!takeAnswer())
        return;
    showComparison(false, typed, false, QString(), false);
    plainHttpThere = true;
    yesWasToAnother = false;
    yesWasOnWindowsWord = false;
    showCertificates(rememberedNow, {});
    Q_EMIT changed();
}

void EditKvmView::showComparison(bool review, const QString& typed, bool windowsWord, const QString& calledBy,
    bool saysSo)
{
    reviewed = review;
    differs = !review;
    newAddress = typed;
    onWindowsWord = windowsWord;
    presentedIsCalled = calledBy;
    presentedSaysSo = saysSo;
}

void EditKvmView::rename(const QString& calledNow, const QString& calledInASentenceNow)
{
    if (kvm.machine.isEmpty() || (kvm.called == calledNow && kvm.calledInASentence == calledInASentenceNow))
        return;
    kvm.called = calledNow;
    kvm.calledInASentence = calledInASentenceNow;
    Q_EMIT changed();
}

void EditKvmView::markGone()
{
    if (kvm.machine.isEmpty() || gone)
        return;
    gone = true;
    Q_EMIT changed();
}

void EditKvmView::retypeAddress(const QString& typed)
{
    if (!kvm.machine.isEmpty())
        Q_EMIT addressRetyped(typed);
}

void EditKvmView::tellSignInWaits()
{
    if (!busy || signInWaiting)
        return;
    signInWaiting = true;
    Q_EMIT changed();
    Q_EMIT signInWaitsForAnEarlierOne();
}

std::optional<EditKvmView::Offer> EditKvmView::offered() const
{
    if (kvm.machine.isEmpty() || !(reviewed || differs) || !presentedIsCalled.isEmpty())
        return std::nullopt;
    return Offer{kvm.machine, presentedDigest, newAddress, onWindowsWord, plainHttpThere};
}

void EditKvmView::rememberTheYes()
{
    saidYesTo = offered();
    yesGiven = true;
    if (differs && !plainHttpThere)
        yesesByAddress.insert(newAddress, {presentedDigest, onWindowsWord});
    const bool wasToAnother = yesWasToAnother;
    yesWasOnWindowsWord = false;
    yesWasToAnother = false;
    if (wasToAnother)
        Q_EMIT changed();
}

void EditKvmView::showCertificates(const QByteArray& rememberedNow, const QByteArray& presentedNow)
{
    rememberedDigest = rememberedNow;
    presentedDigest = presentedNow;
    remembered = core::certificateText(rememberedNow);
    presented = core::certificateText(presentedNow);
    yesMomentPassed = false;
    yesTimer.stop();
    startTheMoment();
}

void EditKvmView::startTheMoment()
{
    if (lookedAt && (reviewed || differs))
        yesTimer.start(yesWasToAnother ? afterAnotherMoment : usualMoment);
}

void EditKvmView::forgetTheReview()
{
    reviewed = false;
    differs = false;
    onWindowsWord = false;
    plainHttpThere = false;
    presentedSaysSo = false;
    yesGiven = false;
    yesWasToAnother = false;
    yesWasOnWindowsWord = false;
    yesMomentPassed = false;
    newAddress.clear();
    presentedIsCalled.clear();
    remembered.clear();
    presented.clear();
    rememberedDigest.clear();
    presentedDigest.clear();
    yesTimer.stop();
}

void EditKvmView::forgetTheYeses()
{
    forgetTheReview();
    yesesByAddress.clear();
}

} // namespace zorv::ui
