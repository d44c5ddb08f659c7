#include "ui/ownwall/own_files_view.h"

#include "base/shared_wiped.h"
#include "base/wipe.h"
#include "core/wallfile/wall_file.h"
#include "ui/lock/app_lock.h"
#include "ui/ownwall/wall_file_names.h"
#include "ui/ownwall/whole_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QVariantMap>

#include <memory>

namespace zorv::ui {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("OwnFiles", text);
}

QString noWorker()
{
    return tr("Files of this PC's wall cannot be made or read in this window.");
}

// A passphrase held for the time of an approval, wiped when its last holder lets it go.
std::shared_ptr<QString> heldPassphrase(const QString& text)
{
    return std::shared_ptr<QString>(new QString(text.data(), text.size()), [](QString* held) {
        base::wipe(*held);
        delete held;
    });
}

} // namespace

OwnFilesView::OwnFilesView(QObject* parent)
    : QObject(parent)
{
    for (QTimer* timer : {&saveMoment, &listMoment, &holdTimer}) {
        timer->setSingleShot(true);
        timer->setInterval(1000);
    }
    keepTimer.setSingleShot(true);
    connect(&saveMoment, &QTimer::timeout, this, [this] {
        maySaveReady = true;
        Q_EMIT changed();
    });
    connect(&listMoment, &QTimer::timeout, this, [this] {
        mayTakeReady = true;
        settled = true;
        Q_EMIT changed();
    });
    connect(&keepTimer, &QTimer::timeout, this, &OwnFilesView::chosenTimeOver);
    connect(&holdTimer, &QTimer::timeout, this, [this] {
        heldAfterTaking = false;
        Q_EMIT changed();
    });
}

OwnFilesView::~OwnFilesView()
{
    if (exchange)
        exchange->drop();
    for (const QString& text : std::as_const(handedOver))
        base::wipeHandedOver(text);
}

// A passphrase comes from a box's text field in the field's own buffer, shared with the field
// and the script engine, which let it go unzeroed: a share of it is kept until the box
// closes, and zeroed then.
void OwnFilesView::keepHandedOver(const QString& passphrase)
{
    if (!passphrase.isEmpty())
        handedOver.append(passphrase);
}

void OwnFilesView::setMomentMs(int ms)
{
    for (QTimer* timer : {&saveMoment, &listMoment, &holdTimer})
        timer->setInterval(ms);
}

void OwnFilesView::useExchange(core::WallExchange* given)
{
    if (keptConnection)
        disconnect(keptConnection);
    exchange = given;
    if (given) {
        keptConnection = connect(given, &core::WallExchange::keptNoLonger, this, [this] {
            if (isLaidOut())
                timeIsOver();
        });
    }
}

void OwnFilesView::useAppLock(AppLock* lock)
{
    appLock = lock;
    if (!lock)
        return;
    connect(lock, &AppLock::changed, this, [this] {
        if (appLock && appLock->restricted()) {
            Q_EMIT closeAsked();
            letGo();
        }
    });
    connect(lock, &AppLock::approvalCancelled, this, [this](QObject* owner) {
        if (owner == this)
            letGo();
    });
    QPointer<AppLock> guarded(lock);
    connect(this, &QObject::destroyed, lock, [guarded, self = static_cast<QObject*>(this)] {
        if (guarded)
            guarded->forgetAsker(self);
    });
}

void OwnFilesView::close()
{
    Q_EMIT closeAsked();
    letGo();
}

bool OwnFilesView::restricted() const
{
    return appLock && appLock->restricted();
}

std::uint64_t OwnFilesView::begin(Waiting wait)
{
    waitingFor = wait;
    return ++request;
}

bool OwnFilesView::isCurrent(std::uint64_t number, Waiting wait)
{
    if (number != request || waitingFor != wait)
        return false;
    waitingFor = Waiting::Nothing;
    return true;
}

void OwnFilesView::setProblem(const QString& text)
{
    problem = text;
    note.clear();
}

void OwnFilesView::setNote(const QString& text)
{
    note = text;
    problem.clear();
}

void OwnFilesView::showFailure(const base::Error& error)
{
    if (error.is("busy"))
        setNote(tr("Another file is being worked on just now, and one is worked on at a time. That passes: try again in "
                   "a moment."));
    else
        setProblem(error.messageText());
    Q_EMIT changed();
}

void OwnFilesView::changedLater()
{
    QMetaObject::invokeMethod(this, &OwnFilesView::changed, Qt::QueuedConnection);
}

// --- Making and saving ---

void OwnFilesView::makeSelectedFile(const QString& passphrase, bool devices, bool actions, bool settings)
{
    if (restricted() || isBusy() || inDialog || made)
        return;
    if (!devices && !actions && !settings) {
        setProblem(tr("Choose at least one part for the file."));
        Q_EMIT changed();
        return;
    }
    parts = core::WallExchange::Parts{devices, actions, settings};
    makeFile(passphrase);
}

void OwnFilesView::makeFile(const QString& passphrase)
{
    keepHandedOver(passphrase);
    if (restricted() || isBusy() || inDialog || made)
        return;
    if (!appLock || passphrase.isEmpty()) {
        makeAuthorized(passphrase);
        return;
    }
    const std::uint64_t number = begin(Waiting::Approving);
    const std::shared_ptr<QString> held = heldPassphrase(passphrase);
    QPointer<OwnFilesView> self(this);
    const bool asked = appLock->approveExport(this, [self, number, held] {
        if (!self || !self->isCurrent(number, Waiting::Approving))
            return;
        if (self->restricted())
            return;
        self->makeAuthorized(*held);
    });
    if (!asked) {
        waitingFor = Waiting::Nothing;
        setProblem(tr("Finish the other app password request first."));
    }
    Q_EMIT changed();
}

void OwnFilesView::makeAuthorized(const QString& passphrase)
{
    if (restricted() || isBusy() || inDialog || made)
        return;
    if (!exchange) {
        setProblem(noWorker());
        Q_EMIT changed();
        return;
    }
    if (!passphrase.isEmpty()) {
        if (const std::optional<base::Error> refused = core::exchange::checkPassphrase(passphrase)) {
            setProblem(refused->messageText());
            Q_EMIT changed();
            return;
        }
    }
    problem.clear();
    note.clear();
    madeEncrypted = !passphrase.isEmpty();
    const std::uint64_t number = begin(Waiting::Making);
    Q_EMIT changed();
    QPointer<OwnFilesView> self(this);
    exchange->writeParts(parts, passphrase, this, [self, number](base::Result<core::exchange::Written> written) {
        if (!self || !self->isCurrent(number, Waiting::Making))
            return;
        if (!written) {
            self->showFailure(written.error());
            return;
        }
        self->made = std::move(written).value();
        self->restartSaveMoment();
        Q_EMIT self->changed();
        Q_EMIT self->fileWasMade();
    });
}

void OwnFilesView::restartSaveMoment()
{
    maySaveReady = false;
    saveMoment.stop();
    if (besideOnShow && made)
        saveMoment.start();
}

void OwnFilesView::setBesideOnShow(bool value)
{
    if (value == besideOnShow)
        return;
    besideOnShow = value;
    restartSaveMoment();
    changedLater();
}

void OwnFilesView::setBoxPlace(const QRectF& rect)
{
    if (rect.topLeft() == place.topLeft() && rect.size() == place.size()
        && rect.isNull() == place.isNull())
        return;
    if (!place.isNull()) {
        mayTakeReady = false;
        settled = false;
        restartListMoment();
        restartSaveMoment();
    }
    place = rect;
    changedLater();
}

void OwnFilesView::saveFile()
{
    if (restricted() || isBusy() || inDialog || !made || !besideOnShow || !maySaveReady)
        return;
    problem.clear();
    note.clear();
    const QString suggested = defaultWallFileName(madeEncrypted);
    const std::uint64_t number = begin(Waiting::Saving);
    inDialog = true;
    Q_EMIT changed();
    QPointer<OwnFilesView> self(this);
    const base::Result<QString> chosenPath = fileDoor.save ? fileDoor.save(suggested) : base::Result<QString>(QString());
    if (!self)
        return;
    inDialog = false;
    if (!isCurrent(number, Waiting::Saving))
        return;
    if (!chosenPath) {
        setProblem(chosenPath.error().messageText());
        Q_EMIT changed();
        return;
    }
    if (chosenPath.value().isEmpty() || !made || !besideOnShow) {
        Q_EMIT changed();
        return;
    }
    const QString path = withWallFileExtension(chosenPath.value(), madeEncrypted);
    const QFileInfo there(path);
    if (path != tidyFileName(chosenPath.value()) && there.exists()) {
        setProblem((there.isDir()
                ? tr("This file is kept under a name that says what it is: %1. A folder of that name is there "
                     "already. Choose another name.")
                : tr("This file is kept under a name that says what it is: %1. A file of that name is there "
                     "already, and nobody was asked whether to write over it. Choose another name."))
                .arg(there.fileName()));
        Q_EMIT changed();
        return;
    }
    const base::Result<void> written = writeWholeFile(path, made->bytes);
    if (!written) {
        setProblem(written.error().messageText());
        Q_EMIT changed();
        return;
    }
    const bool wasSealed = madeEncrypted;
    dropMadeFile();
    Q_EMIT changed();
    Q_EMIT exported(exportedText(wasSealed, there.fileName()));
}

void OwnFilesView::dropMadeFile()
{
    made.reset();
    madeEncrypted = false;
    maySaveReady = false;
    saveMoment.stop();
}

// The box closed (its fields cleared first): everything goes, and the passphrases its fields
// handed over are zeroed in place. Elsewhere the view lets go with the box still open, and a
// field may still show its text.
void OwnFilesView::reset()
{
    letGo();
    for (const QString& text : std::as_const(handedOver))
        base::wipeHandedOver(text);
    handedOver.clear();
}

void OwnFilesView::letGo()
{
    parts = core::WallExchange::Parts{};
    if (appLock)
        appLock->forgetAsker(this);
    const QString said = took ? tookSummary : QString();
    waitingFor = Waiting::Nothing;
    problem.clear();
    note.clear();
    dropMadeFile();
    forgetFile();
    place = QRectF();
    Q_EMIT changed();
    if (!said.isEmpty())
        Q_EMIT taken(said, false);
}

// --- Choosing, reading and taking ---

int OwnFilesView::keepTime() const
{
    return exchange ? exchange->keptFor() : 600000;
}

void OwnFilesView::chooseFile()
{
    if (restricted() || isBusy() || inDialog || took)
        return;
    if (!exchange) {
        setProblem(noWorker());
        Q_EMIT changed();
        return;
    }
    const std::uint64_t number = begin(Waiting::Choosing);
    inDialog = true;
    Q_EMIT changed();
    QPointer<OwnFilesView> self(this);
    const base::Result<QString> path = fileDoor.open ? fileDoor.open() : base::Result<QString>(QString());
    if (!self)
        return;
    inDialog = false;
    if (!isCurrent(number, Waiting::Choosing))
        return;
    if (!path) {
        setProblem(path.error().messageText());
        Q_EMIT changed();
        return;
    }
    if (path.value().isEmpty()) {
        Q_EMIT changed();
        return;
    }
    forgetFile();
    problem.clear();
    note.clear();
    base::Result<QByteArray> bytes = readWholeFile(path.value(), core::exchange::mostFileBytes);
    if (!bytes) {
        setProblem(bytes.error().messageText());
        Q_EMIT changed();
        return;
    }
    // What the file is shows only once it is parsed whole, which happens off the GUI thread.
    // Its bytes are held once, shared by the view and each work on them, and zeroed where the
    // last holder lets them go; once the file is found readable the view holds them too.
    const std::shared_ptr<const QByteArray> held = base::sharedWiped(std::move(bytes).value());
    if (!exchange) {
        setProblem(noWorker());
        Q_EMIT changed();
        return;
    }
    const QString name = QFileInfo(path.value()).fileName();
    const std::uint64_t looking = begin(Waiting::Choosing);
    Q_EMIT changed();
    exchange->lookAt(held, this, [self, looking, held, name](base::Result<bool> head) {
        if (!self || !self->isCurrent(looking, Waiting::Choosing))
            return;
        if (!head) {
            self->showFailure(head.error());
            return;
        }
        self->chosen = held;
        self->fileName = name;
        self->sealed = head.value();
        self->keepTimer.start(self->keepTime());
        Q_EMIT self->changed();
    });
}

void OwnFilesView::readFile(const QString& passphrase)
{
    keepHandedOver(passphrase);
    if (restricted() || isBusy() || inDialog || isLaidOut() || took)
        return;
    if (!chosen || chosen->isEmpty()) {
        setProblem(tr("Choose a file first."));
        Q_EMIT changed();
        return;
    }
    if (!exchange) {
        setProblem(noWorker());
        Q_EMIT changed();
        return;
    }
    problem.clear();
    note.clear();
    const std::uint64_t number = begin(Waiting::Reading);
    Q_EMIT changed();
    QPointer<OwnFilesView> self(this);
    exchange->layOut(chosen, sealed ? passphrase : QString(), this,
        [self, number](base::Result<core::WallExchange::LaidOut> answer) {
            if (!self || !self->isCurrent(number, Waiting::Reading))
                return;
            if (!answer) {
                const base::Error& error = answer.error();
                if (error.is("not_a_file") || error.is("newer") || error.is("damaged") || error.is("too_large"))
                    self->forgetFile();
                self->showFailure(error);
                return;
            }
            const core::WallExchange::LaidOut laidOut = std::move(answer).value();
            self->dropChosenBytes();
            self->keepTimer.stop();
            self->laidOutId = laidOut.id;
            self->offered.fill(laidOut.notes, laidOut.devices + laidOut.others);
            self->mayTakeReady = false;
            self->settled = false;
            self->restartListMoment();
            Q_EMIT self->changed();
            Q_EMIT self->tickedChanged();
            Q_EMIT self->countsRoomChanged();
            Q_EMIT self->fileWasRead();
        });
}

void OwnFilesView::restartListMoment()
{
    listMoment.stop();
    if (lookedAt && isLaidOut())
        listMoment.start();
}

void OwnFilesView::chosenTimeOver()
{
    if (!chosen || isLaidOut())
        return;
    if (waitingFor == Waiting::Reading)
        waitingFor = Waiting::Nothing;
    timeIsOver();
}

void OwnFilesView::timeIsOver()
{
    forgetFile();
    keptNoLonger = true;
    setNote(tr("What is read from a file is kept for %1, and that time is over. Nothing of the file is kept: choose it "
               "again.")
                .arg(durationText(keepTime())));
    Q_EMIT changed();
}

QString OwnFilesView::durationText(qint64 ms)
{
    if (ms < 1000)
        return tr("a moment");
    if (ms < 2000)
        return tr("a second");
    if (ms < 60000)
        return tr("%1 seconds").arg(ms / 1000);
    if (ms < 120000)
        return tr("a minute");
    return tr("%1 minutes").arg(ms / 60000);
}

// A plain file holds its passwords as they are: its bytes are zeroed where the last of the
// view and the work reading them lets go.
void OwnFilesView::dropChosenBytes()
{
    chosen.reset();
}

void OwnFilesView::forgetFile()
{
    dropChosenBytes();
    fileName.clear();
    sealed = false;
    keepTimer.stop();
    laidOutId = 0;
    listMoment.stop();
    mayTakeReady = false;
    settled = false;
    took = false;
    tookSummary.clear();
    notTaken.clear();
    keptNoLonger = false;
    const int hadRows = offered.rowCount();
    offered.clear();
    if (exchange)
        exchange->drop();
    if (hadRows > 0)
        Q_EMIT tickedChanged();
    Q_EMIT countsRoomChanged();
    Q_EMIT fileIsAnother();
}

void OwnFilesView::setLookedAt(bool value)
{
    if (value == lookedAt)
        return;
    lookedAt = value;
    mayTakeReady = false;
    settled = false;
    restartListMoment();
    changedLater();
}

void OwnFilesView::setDigitWidths(const QList<qreal>& list)
{
    if (list == widths)
        return;
    widths = list;
    Q_EMIT countsRoomChanged();
}

bool OwnFilesView::mayTake() const
{
    return isLaidOut() && mayTakeReady && offered.foldedNotes() == 0 && offered.ticked() > 0;
}

void OwnFilesView::setTicked(int at, bool ticked)
{
    if (isBusy() || inDialog || !isLaidOut() || !settled)
        return;
    const int before = offered.ticked();
    if (!offered.setTicked(at, ticked))
        return;
    if (before == 0) {
        mayTakeReady = false;
        listMoment.stop();
        if (lookedAt)
            listMoment.start();
        Q_EMIT changed();
    } else if (offered.ticked() == 0) {
        Q_EMIT changed();
    }
    Q_EMIT tickedChanged();
}

void OwnFilesView::setOpen(int at, bool open)
{
    if (isBusy() || inDialog || !isLaidOut() || !settled)
        return;
    if (!offered.setOpen(at, open))
        return;
    mayTakeReady = false;
    settled = false;
    restartListMoment();
    Q_EMIT changed();
}

void OwnFilesView::openNotes()
{
    if (isBusy() || inDialog || !isLaidOut() || !settled || !offered.isFolded())
        return;
    offered.unfold();
    mayTakeReady = false;
    settled = false;
    restartListMoment();
    Q_EMIT changed();
}

void OwnFilesView::rowsMoved()
{
    if (!isLaidOut())
        return;
    settled = false;
    restartListMoment();
    Q_EMIT changed();
}

QString OwnFilesView::actionText(int at) const
{
    if (restricted() || !isLaidOut() || !exchange)
        return QString();
    // The text may be a password to type: the copy it is shown from is zeroed here, and only
    // the shown one goes on (to the text item that shows it).
    QString text = exchange->actionText(laidOutId, at);
    QString shown = visibleTyping(text);
    base::wipe(text);
    return shown;
}

QString OwnFilesView::takenText(int taken, int ticked)
{
    if (taken == 0)
        return ticked == 1 ? tr("The KVM was not taken onto this wall.")
                           : tr("None of the %1 KVMs was taken onto this wall.").arg(ticked);
    if (taken < ticked)
        return tr("%1 of %2 KVMs were taken onto this wall.").arg(taken).arg(ticked);
    return taken == 1 ? tr("1 KVM was taken onto this wall.") : tr("%1 KVMs were taken onto this wall.").arg(taken);
}

void OwnFilesView::take()
{
    if (restricted() || isBusy() || inDialog || !mayTake() || !exchange)
        return;
    const QList<std::int64_t> places = offered.tickedPlaces();
    if (places.isEmpty())
        return;
    problem.clear();
    note.clear();
    QHash<std::int64_t, QString> names;
    bool beyondDevices = false;
    for (const std::int64_t at : places) {
        names.insert(at, offered.nameAndAddressOf(at));
        beyondDevices = beyondDevices || at > 2000;
    }
    waitingFor = Waiting::Taking;
    const std::uint64_t id = std::exchange(laidOutId, 0);
    const std::uint64_t number = ++request;
    QPointer<OwnFilesView> self(this);
    const QList<core::WallExchange::Outcome> outcomes = exchange->take(id, places);
    if (!self)
        return;
    const bool current = isCurrent(number, Waiting::Taking);
    QVariantList refused;
    int takenCount = 0;
    for (const core::WallExchange::Outcome& outcome : outcomes) {
        if (outcome.result) {
            ++takenCount;
            continue;
        }
        refused.append(QVariantMap{{QStringLiteral("device"), names.value(outcome.place)},
            {QStringLiteral("why"), outcome.result.error().messageText()}});
    }
    const QString summary = beyondDevices
        ? tr("Imported %1 of %2 selected devices, actions and settings.").arg(takenCount).arg(places.size())
        : takenText(takenCount, int(places.size()));
    forgetFile();
    if (!refused.isEmpty() && current) {
        took = true;
        tookSummary = summary;
        notTaken = refused;
        Q_EMIT changed();
        return;
    }
    heldAfterTaking = true;
    holdTimer.start();
    Q_EMIT changed();
    Q_EMIT taken(summary, refused.isEmpty());
}

} // namespace zorv::ui
