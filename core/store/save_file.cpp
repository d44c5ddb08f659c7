#include "core/store/save_file.h"

#include "platform/move_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::core {
namespace {

constexpr int namesTried = 100;
constexpr int linksFollowed = 128;
const QString savingWord = QStringLiteral(".saving-");

base::Error saveError(const QString& why)
{
    return base::Error(QStringLiteral("save_file"), why);
}

QString sixLettersOrDigits()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tail;
    for (int i = 0; i < 6; ++i)
        tail.append(QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]));
    return tail;
}

// Writes every byte and waits until they are on the disk; the reason when that failed.
QString writeAndSync(QFile& file, QByteArrayView bytes)
{
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush())
        return file.errorString();
    if (::fsync(file.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

} // namespace

base::Result<void> saveWhole(const QString& asked, QByteArrayView bytes, Readers readers)
{
    // A link is followed to the file it names, which is the one written; the link stays.
    QFileInfo target(asked);
    for (int depth = 0; depth < linksFollowed && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    if (target.isSymLink())
        target.setFile(asked); // links in a ring: the link itself is replaced
    const QString path = target.filePath();
    const QString folder = target.absolutePath();
    const bool kept = readers == Readers::asTheFileHad && target.exists();
    // Until the bytes take its place only the owner may read them; a file that is there keeps
    // its permissions where it is the user's choice.
    const QFile::Permissions made = kept || readers == Readers::userAlone
        ? QFile::ReadOwner | QFile::WriteOwner
        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
            | QFile::WriteOther;
    QFile file;
    for (int tried = 0;; ++tried) {
        if (tried == namesTried)
            return saveError(QStringLiteral("No free name was found to save the file under."));
        file.setFileName(folder + u"/." + target.fileName() + savingWord + sixLettersOrDigits());
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, made))
            break;
        if (QFileInfo(file.fileName()).exists() || QFileInfo(file.fileName()).isSymLink())
            continue;
        return saveError(file.errorString());
    }
    const QString saving = file.fileName();
    QString failed = writeAndSync(file, bytes);
    if (failed.isEmpty() && kept && !file.setPermissions(QFile(path).permissions()))
        failed = file.errorString();
    // The umask may only take bits away: the file is made the user's alone, not left to it.
    if (failed.isEmpty() && readers == Readers::userAlone && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
        failed = QString::fromLocal8Bit(std::strerror(errno));
    file.close();
    if (failed.isEmpty()) {
        // In one folder the move is one rename.
        if (base::Result<void> moved = platform::moveFile(saving, path); !moved)
            failed = moved.error().messageText();
    }
    if (!failed.isEmpty()) {
        QFile::remove(saving);
        return saveError(failed);
    }
    return {};
}

bool isSavingNameOf(const QString& name, const QString& settingsName)
{
    const QString start = u'.' + settingsName;
    if (!name.startsWith(start))
        return false;
    // settings.json's own save, or the save of a file named from it onwards.
    static const QRegularExpression rest(QStringLiteral("\\A(\\.[^/]+)?\\.saving-[A-Za-z0-9]{6}\\z"));
    return rest.match(QStringView(name).sliced(start.size())).hasMatch();
}

} // namespace zorv::core
