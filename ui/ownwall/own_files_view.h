#pragma once

#include "core/localwall/wall_exchange.h"
#include "ui/ownwall/laid_out_list.h"
#include "ui/shell/file_door.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>

namespace zorv::ui {

class AppLock;

// What a window's two boxes of this PC's wall as a file show: the one that writes the chosen
// parts of the wall into a file (plain, or sealed under a passphrase once the app lock
// approved) and saves it, and the one that reads a chosen file, lays it out for ticking and
// takes the ticked entries onto the wall. It calls its WallExchange itself; every wait has a
// request number, and an answer whose number is no longer current is dropped. Clicks are held
// back for a moment after what stands under the pointer changed. GUI thread only.
class OwnFilesView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(QString note READ noteText NOTIFY changed)
    Q_PROPERTY(bool making READ isMaking NOTIFY changed)
    Q_PROPERTY(bool made READ isMade NOTIFY changed)
    Q_PROPERTY(bool madeEncrypted READ isMadeEncrypted NOTIFY changed)
    Q_PROPERTY(QStringList notInIt READ notInIt NOTIFY changed)
    Q_PROPERTY(bool besideOnShow READ isBesideOnShow WRITE setBesideOnShow NOTIFY changed)
    Q_PROPERTY(bool maySave READ maySave NOTIFY changed)
    Q_PROPERTY(QRectF boxPlace READ boxPlace WRITE setBoxPlace NOTIFY changed)
    Q_PROPERTY(QString fileName READ chosenName NOTIFY changed)
    Q_PROPERTY(bool sealed READ isSealed NOTIFY changed)
    Q_PROPERTY(bool reading READ isReading NOTIFY changed)
    Q_PROPERTY(bool laidOut READ isLaidOut NOTIFY changed)
    Q_PROPERTY(zorv::ui::LaidOutList* offered READ offeredList CONSTANT)
    Q_PROPERTY(int tickedCount READ tickedCount NOTIFY tickedChanged)
    Q_PROPERTY(bool hasOtherParts READ hasOtherParts NOTIFY changed)
    Q_PROPERTY(QString counts READ counts NOTIFY tickedChanged)
    Q_PROPERTY(QStringList countsToMakeRoomFor READ countsToMakeRoomFor NOTIFY countsRoomChanged)
    Q_PROPERTY(QList<qreal> digitWidths READ digitWidths WRITE setDigitWidths NOTIFY countsRoomChanged)
    Q_PROPERTY(int foldedNotes READ foldedNotes NOTIFY changed)
    Q_PROPERTY(bool lookedAt READ isLookedAt WRITE setLookedAt NOTIFY changed)
    Q_PROPERTY(bool mayTake READ mayTake NOTIFY changed)
    Q_PROPERTY(bool settled READ isSettled NOTIFY changed)
    Q_PROPERTY(bool took READ hasTaken NOTIFY changed)
    Q_PROPERTY(QString tookSummary READ tookSummaryText NOTIFY changed)
    Q_PROPERTY(QVariantList notTaken READ notTakenList NOTIFY changed)
    Q_PROPERTY(bool keptNoLonger READ isKeptNoLonger NOTIFY changed)
    Q_PROPERTY(bool heldAfterTaking READ isHeldAfterTaking NOTIFY changed)
public:
    enum class Waiting { Nothing, Making, Saving, Choosing, Reading, Taking, Approving };

    explicit OwnFilesView(QObject* parent = nullptr);
    ~OwnFilesView() override;

    // For the program.
    void useExchange(core::WallExchange* exchange);
    void useAppLock(AppLock* lock);
    void setFileDoor(FileDoor door) { fileDoor = std::move(door); }
    // The window is hidden or closes: the box closes and everything is let go.
    void close();
    // The moments' length in milliseconds (tests shorten them).
    void setMomentMs(int ms);

    bool isBusy() const { return waitingFor != Waiting::Nothing; }
    // One of the window's file dialogs is up for this view (also after a reset).
    bool hasDialogOpen() const { return inDialog; }
    QString problemText() const { return problem; }
    QString noteText() const { return note; }
    bool isMaking() const { return waitingFor == Waiting::Making; }
    bool isMade() const { return made.has_value(); }
    bool isMadeEncrypted() const { return made && madeEncrypted; }
    QStringList notInIt() const { return made ? made->notes : QStringList(); }
    bool isBesideOnShow() const { return besideOnShow; }
    void setBesideOnShow(bool value);
    bool maySave() const { return made && besideOnShow && maySaveReady; }
    QRectF boxPlace() const { return place; }
    void setBoxPlace(const QRectF& rect);
    QString chosenName() const { return fileName; }
    bool isSealed() const { return sealed; }
    bool isReading() const { return waitingFor == Waiting::Reading; }
    bool isLaidOut() const { return laidOutId != 0; }
    LaidOutList* offeredList() { return &offered; }
    int tickedCount() const { return offered.ticked(); }
    bool hasOtherParts() const { return offered.otherParts(); }
    QString counts() const { return isLaidOut() ? offered.countsText() : QString(); }
    QStringList countsToMakeRoomFor() const { return isLaidOut() ? offered.countsForms(widths) : QStringList(); }
    QList<qreal> digitWidths() const { return widths; }
    void setDigitWidths(const QList<qreal>& list);
    int foldedNotes() const { return offered.foldedNotes(); }
    bool isLookedAt() const { return lookedAt; }
    void setLookedAt(bool value);
    bool mayTake() const;
    bool isSettled() const { return isLaidOut() && settled; }
    bool hasTaken() const { return took; }
    QString tookSummaryText() const { return tookSummary; }
    QVariantList notTakenList() const { return notTaken; }
    bool isKeptNoLonger() const { return keptNoLonger; }
    bool isHeldAfterTaking() const { return heldAfterTaking; }

    // The box closed: everything is let go (see letGo) and what its fields handed over zeroed.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void makeFile(const QString& passphrase);
    Q_INVOKABLE void makeSelectedFile(const QString& passphrase, bool devices, bool actions, bool settings);
    Q_INVOKABLE QString actionText(int place) const;
    Q_INVOKABLE void saveFile();
    Q_INVOKABLE void chooseFile();
    Q_INVOKABLE void readFile(const QString& passphrase);
    Q_INVOKABLE void setTicked(int place, bool ticked);
    Q_INVOKABLE void setOpen(int place, bool open);
    Q_INVOKABLE void openNotes();
    Q_INVOKABLE void rowsMoved();
    Q_INVOKABLE void take();

    // The summary of a taking of ticked KVMs.
    static QString takenText(int taken, int ticked);
    // How long something is kept, in words.
    static QString durationText(qint64 ms);

Q_SIGNALS:
    void changed();
    void tickedChanged();
    void countsRoomChanged();
    void fileWasMade();
    void fileWasRead();
    void fileIsAnother();
    void closeAsked();
    void exported(QString said);
    void taken(QString said, bool all);

private:
    bool restricted() const;
    std::uint64_t begin(Waiting wait);
    bool isCurrent(std::uint64_t number, Waiting wait);
    void setProblem(const QString& text);
    void setNote(const QString& text);
    void showFailure(const base::Error& error);
    void makeAuthorized(const QString& passphrase);
    void dropMadeFile();
    void forgetFile();
    void dropChosenBytes();
    void keepHandedOver(const QString& passphrase);
    void letGo();
    void timeIsOver();
    void chosenTimeOver();
    void restartSaveMoment();
    void restartListMoment();
    int keepTime() const;
    void changedLater();

    AppLock* appLock = nullptr;
    QPointer<core::WallExchange> exchange;
    QMetaObject::Connection keptConnection;
    FileDoor fileDoor;
    Waiting waitingFor = Waiting::Nothing;
    std::uint64_t request = 0;
    bool inDialog = false;
    QString problem;
    QString note;
    std::optional<core::exchange::Written> made;
    core::WallExchange::Parts parts;
    bool madeEncrypted = false;
    bool besideOnShow = false;
    QTimer saveMoment;
    bool maySaveReady = false;
    // Each passphrase the boxes' fields handed over, sharing the field's buffer, which reset()
    // zeroes in place (see base::wipeHandedOver) once the box has closed.
    QList<QString> handedOver;
    // The chosen file's bytes, shared with the work that reads them (see base::sharedWiped).
    std::shared_ptr<const QByteArray> chosen;
    QString fileName;
    bool sealed = false;
    QTimer keepTimer;
    std::uint64_t laidOutId = 0;
    LaidOutList offered;
    bool lookedAt = false;
    QTimer listMoment;
    bool mayTakeReady = false;
    bool settled = false;
    bool took = false;
    QString tookSummary;
    QVariantList notTaken;
    bool keptNoLonger = false;
    QRectF place;
    QList<qreal> widths;
    QTimer holdTimer;
    bool heldAfterTaking = false;
};

} // namespace zorv::ui
