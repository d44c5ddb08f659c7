#pragma once

#include "base/result.h"
#include "core/server/file_answers.h"
#include "ui/shell/file_door.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>

namespace zorv::ui {

// What a window's two boxes of a Zorv server's wall as a file show: the export box (what the
// file is to hold, a passphrase or none, the user's own password once more) and the import box
// (choose a file, let the server read it, tick what is to be taken in, take it in). Nothing of a
// wall file is made, sealed, opened or checked here: the server does all of it. The view carries
// bytes between the disk and the server, keeps one wait at a time with its request number (an
// answer whose number or wait is no longer current is dropped without a word), words the
// server's answers and shows its reading of a chosen file. The serving side answers each
// request signal once through afterExport, afterRead or afterTaking, or resets the view. GUI
// thread only; the file boxes are modal and run the window's events meanwhile.
class FilesView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(bool taking READ isTaking NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(QString fileName READ chosenName NOTIFY changed)
    Q_PROPERTY(bool sealed READ isSealed NOTIFY changed)
    Q_PROPERTY(bool wasRead READ isRead NOTIFY changed)
    Q_PROPERTY(QString about READ aboutText NOTIFY changed)
    Q_PROPERTY(bool plainSecrets READ holdsPlainSecrets NOTIFY changed)
    Q_PROPERTY(QVariantList parts READ partList NOTIFY partsChanged)
    Q_PROPERTY(bool canTake READ mayBeTaken NOTIFY changed)
    Q_PROPERTY(QString leftOut READ leftOutText NOTIFY changed)
public:
    enum class Waiting : std::int32_t { Nothing, Saving, Exporting, Choosing, Reading, Taking };

    explicit FilesView(QObject* parent = nullptr);

    // For the program: the window's file boxes.
    void setFileDoor(FileDoor door) { fileDoor = std::move(door); }

    bool isBusy() const { return waitingFor != Waiting::Nothing; }
    bool isTaking() const { return waitingFor == Waiting::Taking; }
    // One of the window's file dialogs is up for this view (also after a reset).
    bool hasDialogOpen() const { return inDialog; }
    QString problemText() const { return problem; }
    QString chosenName() const { return fileName; }
    bool isSealed() const { return sealed; }
    bool isRead() const { return wasRead; }
    QString aboutText() const { return about; }
    bool holdsPlainSecrets() const { return plainSecrets; }
    QVariantList partList() const { return parts; }
    bool mayBeTaken() const { return canTake; }
    QString leftOutText() const { return leftOut; }
    // For the serving side: the current request number and what it waits for.
    std::uint64_t currentTurn() const { return turn; }
    Waiting waiting() const { return waitingFor; }

    // Gives up every wait and forgets the chosen place, the file, what was read and the problem.
    Q_INVOKABLE void reset();
    // The four parts a wall file can hold, each {key, label}.
    Q_INVOKABLE QVariantList partsOfAFile() const;
    Q_INVOKABLE void exportWall(const QStringList& parts, const QString& passphrase, const QString& password);
    Q_INVOKABLE void chooseFile();
    Q_INVOKABLE void readFile(const QString& passphrase);
    // Forgets what was read, so that a file read with one passphrase is never taken with another.
    Q_INVOKABLE void readAnew();
    Q_INVOKABLE void takeIn(const QStringList& parts, const QString& passphrase);

    // The serving side's answers, with the turn its request carried.
    void afterExport(std::uint64_t asked, base::Result<core::WallFile> result);
    void afterRead(std::uint64_t asked, base::Result<core::FileContents> result);
    void afterTaking(std::uint64_t asked, base::Result<core::Taken> result);

    // The sentence of a taking that went through.
    static QString takenText(const core::Taken& taken);

Q_SIGNALS:
    void changed();
    void partsChanged();
    // An export or a taking is over; good is false for a notice that something is missing.
    void done(QString said, bool good);
    // reset gave up a taking under way.
    void cutOff(QString said);
    void exportAsked(quint64 turn, QStringList parts, QString passphrase, QString password);
    void readAsked(quint64 turn, QByteArray file, QString passphrase);
    void takeAsked(quint64 turn, QByteArray file, QString passphrase, QStringList parts);

private:
    std::uint64_t begin(Waiting wait);
    bool isCurrent(std::uint64_t asked, Waiting wait);
    void setProblem(const QString& text);
    void forgetTheReading();
    void forgetTheFile();

    FileDoor fileDoor;
    Waiting waitingFor = Waiting::Nothing;
    std::uint64_t turn = 0;
    bool inDialog = false;
    QString problem;
    QString savePath;
    bool sealedExport = false;
    QByteArray file;
    QString fileName;
    bool sealed = false;
    bool wasRead = false;
    QString about;
    bool plainSecrets = false;
    QVariantList parts;
    bool canTake = false;
    QString leftOut;
};

} // namespace zorv::ui
