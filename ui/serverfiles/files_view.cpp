#include "ui/serverfiles/files_view.h"

#include "base/error.h"
#include "base/wipe.h"
#include "ui/ownwall/wall_file_names.h"
#include "ui/ownwall/whole_files.h"
#include "ui/serverfiles/file_summary.h"

#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <utility>

namespace zorv::ui {

namespace {

// The chosen file and the server's wall file travel whole, at most this large.
constexpr qint64 fileLimit = core::wallFileLimit;
constexpr int shortestPassphrase = 10;

// The codes with which the server refuses a taking before it takes anything.
bool nothingWasTaken(const base::Error& error)
{
    static constexpr std::array codes{"devozid:not_sent", "passphrase_needed", "wrong_passphrase", "not_a_file",
                                      "newer",            "damaged",           "busy",             "locked",
                                      "not_allowed",      "forbidden",         "not_saved",        "invalid"};
    return std::any_of(codes.begin(), codes.end(), [&](const char* code) { return error.is(code); });
}

const QString mayHaveBeenTaken =
    QStringLiteral("The file may have been taken in all the same: look at the wall before trying again.");

} // namespace

FilesView::FilesView(QObject* parent)
    : QObject(parent)
{
}

std::uint64_t FilesView::begin(Waiting wait)
{
    waitingFor = wait;
    return ++turn;
}

bool FilesView::isCurrent(std::uint64_t asked, Waiting wait)
{
    if (asked != turn || waitingFor != wait)
        return false;
    waitingFor = Waiting::Nothing;
    return true;
}

void FilesView::setProblem(const QString& text)
{
    problem = text;
    Q_EMIT changed();
}

void FilesView::forgetTheReading()
{
    const bool hadParts = !parts.isEmpty();
    wasRead = false;
    plainSecrets = false;
    canTake = false;
    about.clear();
    leftOut.clear();
    parts.clear();
    if (hadParts)
        Q_EMIT partsChanged();
}

void FilesView::forgetTheFile()
{
    // A plain file may hold passwords: what no one else holds any more is zeroed.
    base::wipe(file);
    file.clear();
    fileName.clear();
    sealed = false;
    forgetTheReading();
}

QVariantList FilesView::partsOfAFile() const
{
    QVariantList list;
    for (const QString& key : core::wallFileParts()) {
        const QString label = key == QLatin1String("devices") ? QStringLiteral("KVMs and servers")
                              : key == QLatin1String("actions") ? QStringLiteral("Saved actions")
                              : key == QLatin1String("alerts")  ? QStringLiteral("Alert settings")
                                                                : QStringLiteral("Wall settings");
        list << QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("label"), label}};
    }
    return list;
}

void FilesView::exportWall(const QStringList& chosen, const QString& passphrase, const QString& password)
{
    if (waitingFor != Waiting::Nothing || inDialog)
        return;
    if (chosen.isEmpty())
        return setProblem(QStringLiteral("Choose what the file is to hold."));
    if (!passphrase.isEmpty() && passphrase.size() < shortestPassphrase)
        return setProblem(QStringLiteral(
            "The passphrase needs 10 characters or more. Leave it empty for a file without passwords."));
    if (password.isEmpty())
        return setProblem(QStringLiteral("Enter your password."));

    const bool withPassphrase = !passphrase.isEmpty();
    const std::uint64_t asked = begin(Waiting::Saving);
    problem.clear();
    Q_EMIT changed();
    const QPointer<FilesView> self(this);
    inDialog = true;
    const base::Result<QString> where =
        fileDoor.save ? fileDoor.save(defaultWallFileName(withPassphrase)) : base::Result<QString>(QString());
    if (!self)
        return;
    inDialog = false;
    if (!isCurrent(asked, Waiting::Saving))
        return;
    if (!where)
        return setProblem(where.error().messageText());
    if (where->isEmpty()) {
        Q_EMIT changed();
        return;
    }
    savePath = *where;
    sealedExport = withPassphrase;
    waitingFor = Waiting::Exporting;
    Q_EMIT changed();
    Q_EMIT exportAsked(asked, chosen, passphrase, password);
}

void FilesView::afterExport(std::uint64_t asked, base::Result<core::WallFile> result)
{
    if (!isCurrent(asked, Waiting::Exporting))
        return;
    const QString path = std::exchange(savePath, QString());
    if (!result)
        return setProblem(result.error().messageText());
    if (result->sealed != sealedExport)
        return setProblem(QStringLiteral(
            "Zorv answered with another kind of file than was asked for. It was not kept."));
    if (const base::Result<void> written = writeWholeFile(path, result->bytes); !written)
        return setProblem(written.error().messageText());
    Q_EMIT changed();
    const int missing = result->notOpened;
    if (missing <= 0) {
        Q_EMIT done(exportedText(sealedExport, QString()), true);
        return;
    }
    const QString what = missing == 1 ? QStringLiteral("one saved password or text that does")
                                      : QStringLiteral("%1 saved passwords or texts that do").arg(missing);
    Q_EMIT done(QStringLiteral("Exported, without %1 not open any more. Zorv's log says which. Give %2 again on the "
                               "wall, then export once more.")
                    .arg(what, missing == 1 ? QStringLiteral("it") : QStringLiteral("them")),
                false);
}

void FilesView::chooseFile()
{
    if (waitingFor != Waiting::Nothing || inDialog)
        return;
    const std::uint64_t asked = begin(Waiting::Choosing);
    Q_EMIT changed();
    const QPointer<FilesView> self(this);
    inDialog = true;
    const base::Result<QString> chosen = fileDoor.open ? fileDoor.open() : base::Result<QString>(QString());
    if (!self)
        return;
    inDialog = false;
    if (!isCurrent(asked, Waiting::Choosing))
        return;
    if (!chosen)
        return setProblem(chosen.error().messageText());
    if (chosen->isEmpty()) {
        Q_EMIT changed();
        return;
    }
    forgetTheFile();
    problem.clear();
    base::Result<QByteArray> bytes = readWholeFile(*chosen, fileLimit);
    if (!bytes)
        return setProblem(bytes.error().messageText());
    file = std::move(*bytes);
    fileName = QFileInfo(*chosen).fileName();
    sealed = core::isSealedFile(file);
    Q_EMIT changed();
}

void FilesView::readFile(const QString& passphrase)
{
    if (waitingFor != Waiting::Nothing)
        return;
    if (fileName.isEmpty())
        return setProblem(QStringLiteral("Choose a file first."));
    problem.clear();
    forgetTheReading();
    const std::uint64_t asked = begin(Waiting::Reading);
    Q_EMIT changed();
    Q_EMIT readAsked(asked, file, sealed ? passphrase : QString());
}

void FilesView::afterRead(std::uint64_t asked, base::Result<core::FileContents> result)
{
    if (!isCurrent(asked, Waiting::Reading))
        return;
    if (!result) {
        if (result.error().is("passphrase_needed"))
            sealed = true;
        return setProblem(result.error().messageText());
    }
    FileSummary summary = summaryOf(*result);
    about = std::move(summary.about);
    plainSecrets = summary.plainSecrets;
    parts = std::move(summary.parts);
    canTake = summary.canTake;
    leftOut = std::move(summary.leftOut);
    if (!parts.isEmpty())
        Q_EMIT partsChanged();
    wasRead = true;
    Q_EMIT changed();
}

void FilesView::readAnew()
{
    if (waitingFor != Waiting::Nothing || !wasRead)
        return;
    problem.clear();
    forgetTheReading();
    Q_EMIT changed();
}

void FilesView::takeIn(const QStringList& chosen, const QString& passphrase)
{
    if (waitingFor != Waiting::Nothing || !wasRead)
        return;
    if (chosen.isEmpty())
        return setProblem(QStringLiteral("Tick what is to be taken in."));
    problem.clear();
    const std::uint64_t asked = begin(Waiting::Taking);
    Q_EMIT changed();
    Q_EMIT takeAsked(asked, file, sealed ? passphrase : QString(), chosen);
}

QString FilesView::takenText(const core::Taken& taken)
{
    QStringList pieces{QStringLiteral("%1 %2 added")
                           .arg(taken.devices)
                           .arg(taken.devices == 1 ? QStringLiteral("device") : QStringLiteral("devices"))};
    if (taken.actions > 0)
        pieces << QStringLiteral("%1 saved actions").arg(taken.actions);
    if (taken.alerts)
        pieces << QStringLiteral("alert settings replaced");
    if (taken.wall)
        pieces << QStringLiteral("wall settings replaced");
    return pieces.join(QStringLiteral(", "));
}

void FilesView::afterTaking(std::uint64_t asked, base::Result<core::Taken> result)
{
    if (!isCurrent(asked, Waiting::Taking))
        return;
    if (!result) {
        QString said = result.error().messageText();
        if (!nothingWasTaken(result.error()))
            said += (said.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + mayHaveBeenTaken;
        return setProblem(said);
    }
    const QString said = takenText(*result);
    forgetTheFile();
    Q_EMIT changed();
    Q_EMIT done(said, true);
}

void FilesView::reset()
{
    const Waiting was = waitingFor;
    waitingFor = Waiting::Nothing;
    savePath.clear();
    problem.clear();
    forgetTheFile();
    Q_EMIT changed();
    if (was == Waiting::Taking)
        Q_EMIT cutOff(QStringLiteral("Taking the file in was cut off before the server said what came of it. ")
                      + mayHaveBeenTaken);
}

} // namespace zorv::ui
