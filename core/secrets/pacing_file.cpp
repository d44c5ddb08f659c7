#include "core/secrets/pacing_file.h"

#include "base/wipe.h"
#include "core/secrets/random_bytes.h"
#include "core/secrets/secret_store.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/file_aside.h"
#include "core/store/save_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zorv::core {
namespace {

const QString keyName = QStringLiteral("sign-in-pacing");
// Names what the sealed bytes are, so that nothing sealed for another purpose opens as this.
constexpr QByteArrayView label = "zorv-sign-in-pacing:1";
static_assert(label.size() == 21);
constexpr qint64 largestFile = 16 * 1024 * 1024;
constexpr int nonceSize = 12;
constexpr double countLimit = 100000;
constexpr double untilLimit = 4503599627370496.0; // 2^52
constexpr int asideNames = 10;
constexpr auto lastWriteWait = std::chrono::seconds(5);

void warn(const QString& line)
{
    qWarning("%s", qUtf8Printable(line));
}

bool isWholeIn(const QJsonValue& value, double highest)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return number >= 0 && number <= highest && std::floor(number) == number;
}

bool isHex(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

QByteArray innerText(const QList<PacingFile::Entry>& entries)
{
    QJsonArray kept;
    for (const PacingFile::Entry& entry : entries) {
        kept.append(QJsonObject{{u"address"_qs, entry.address},
                                {u"digest"_qs, QString::fromLatin1(entry.digest.toHex())},
                                {u"noes"_qs, entry.noes},
                                {u"road"_qs, entry.road},
                                {u"silent"_qs, entry.silent},
                                {u"until"_qs, entry.until},
                                {u"user"_qs, entry.user}});
    }
    return QJsonDocument(QJsonObject{{u"kept"_qs, kept}}).toJson(QJsonDocument::Compact);
}

} // namespace

PacingFile::PacingFile(SignInPacing& pacing, const QString& path, SecretStore& secrets, QObject* parent)
    : PacingFile(pacing, path, secrets, Timing{}, parent)
{
}

PacingFile::PacingFile(SignInPacing& pacing, const QString& path, SecretStore& secrets, Timing timing,
                       QObject* parent)
    : QObject(parent), pacing(pacing), path(path), secrets(secrets), timing(std::move(timing))
{
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { writeNow(); });
}

PacingFile::~PacingFile()
{
    pacing.onChange({});
    const bool pending = timer.isActive() || again;
    timer.stop();
    if (busy) {
        std::unique_lock lock(writing->lock);
        if (!writing->ended.wait_for(lock, lastWriteWait, [this] { return writing->done; })) {
            warn(QStringLiteral("Zorv: the wrong-password counts were still being written down as the program ended"));
            return;
        }
    }
    if (pending && key)
        writeFile(path, snapshot(), *key);
}

qint64 PacingFile::wallNow() const
{
    return timing.clock ? timing.clock() : QDateTime::currentMSecsSinceEpoch();
}

void PacingFile::read()
{
    base::Result<std::optional<QByteArray>> stored = secrets.read(keyName);
    if (!stored) {
        warn(QStringLiteral("Zorv: the key of the wrong-password counts kept on disk was not handed over: "
                            "they are kept in memory only in this run"));
        return;
    }
    SecretKey made;
    bool isNew = false;
    if (stored->has_value() && (*stored)->size() == SecretKey::size) {
        std::copy_n((*stored)->constData(), SecretKey::size, made.bytes.begin());
    } else {
        isNew = true;
        if (!randomBytes(made.bytes.data(), SecretKey::size)) {
            warn(QStringLiteral("Zorv: no key could be made for the wrong-password counts kept on disk: "
                                "they are kept in memory only in this run"));
            return;
        }
        QByteArray copy(made.bytes.data(), SecretKey::size);
        const base::Result<void> kept = secrets.keep(keyName, copy);
        base::wipe(copy);
        if (!kept) {
            warn(QStringLiteral("Zorv: the key of the wrong-password counts kept on disk could not be kept: "
                                "they are kept in memory only in this run"));
            return;
        }
    }
    if (stored->has_value())
        base::wipe(**stored);
    key = std::move(made);
    pacing.onChange([this] {
        if (!timer.isActive())
            timer.start(std::max(timing.delay, 0));
    });

    if (!QFileInfo::exists(path))
        return;
    if (isNew)
        return setAside(QStringLiteral("no key opens it"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return setAside(QStringLiteral("it cannot be read"));
    const QByteArray bytes = file.read(largestFile + 1);
    file.close();
    if (bytes.size() > largestFile)
        return setAside(QStringLiteral("it cannot be read"));

    const base::Result<Sealed> outer = sealedOf(bytes);
    if (!outer)
        return setAside(outer.error().messageText());
    const base::Result<base::WipedBytes> inner = key->open(outer->nonce, outer->sealed, label);
    const std::optional<QList<Entry>> entries = inner ? entriesOf(inner->view()) : std::nullopt;
    if (!entries)
        return setAside(QStringLiteral("it is damaged, or was sealed under another key"));

    const qint64 now = wallNow();
    QList<SignInPacing::Held> held;
    held.reserve(entries->size());
    for (const Entry& entry : *entries) {
        held.append(SignInPacing::Held{entry.digest, entry.road, entry.address, entry.user, entry.noes,
                                       entry.silent, std::clamp<qint64>(entry.until - now, 0, timing.longestWait)});
    }
    pacing.takeIn(held);
}

base::Result<PacingFile::Sealed> PacingFile::sealedOf(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return base::Error(QStringLiteral("damaged"), QStringLiteral("it is damaged"));
    const QJsonObject outer = document.object();
    const QJsonValue version = outer.value(u"version");
    if (!version.isDouble() || version.toDouble() != 1)
        return base::Error(QStringLiteral("version"), QStringLiteral("it is of another version"));
    return Sealed{QByteArray::fromBase64(outer.value(u"nonce").toString().toLatin1()),
                  QByteArray::fromBase64(outer.value(u"sealed").toString().toLatin1())};
}

std::optional<QList<PacingFile::Entry>> PacingFile::entriesOf(QByteArrayView inner)
{
    QJsonParseError trouble;
    const QJsonDocument document = QJsonDocument::fromJson(inner.toByteArray(), &trouble);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue kept = document.object().value(u"kept");
    if (!kept.isArray())
        return std::nullopt;
    QList<Entry> entries;
    for (const QJsonValue& element : kept.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue digest = object.value(u"digest");
        const QJsonValue noes = object.value(u"noes");
        const QJsonValue silent = object.value(u"silent");
        const QJsonValue until = object.value(u"until");
        const QJsonValue road = object.value(u"road");
        const QJsonValue address = object.value(u"address");
        const QJsonValue user = object.value(u"user");
        if (!digest.isString() || digest.toString().size() != 64 || !isHex(digest.toString()))
            return std::nullopt;
        if (!isWholeIn(noes, countLimit) || !isWholeIn(silent, countLimit) || !isWholeIn(until, untilLimit))
            return std::nullopt;
        if (!road.isString() || !address.isString() || !user.isString())
            return std::nullopt;
        entries.append(Entry{QByteArray::fromHex(digest.toString().toLatin1()), road.toString(),
                             address.toString(), user.toString(), qint32(noes.toDouble()),
                             qint32(silent.toDouble()), qint64(until.toDouble())});
    }
    return entries;
}

void PacingFile::setAside(const QString& reason)
{
    const base::Result<QString> moved = moveAside(path, unreadableNames(path, QString(), asideNames));
    if (moved) {
        warn(QStringLiteral("Zorv: the wrong-password counts kept on disk could not be read (%1): put aside "
                            "as %2, and the program starts with nothing held")
                 .arg(reason, QDir::toNativeSeparators(*moved)));
        return;
    }
    warn(QStringLiteral("Zorv: the wrong-password counts kept on disk could not be read (%1), nor put aside: "
                        "they are kept in memory only in this run")
             .arg(reason));
    pacing.onChange({});
    key.reset();
}

QList<PacingFile::Entry> PacingFile::snapshot() const
{
    const qint64 now = wallNow();
    QList<Entry> entries;
    for (const SignInPacing::Held& held : pacing.kept())
        entries.append(Entry{held.digest, held.road, held.address, held.user, held.noes, held.silent, now + held.wait});
    return entries;
}

void PacingFile::writeNow()
{
    if (!key)
        return;
    if (busy) {
        again = true;
        return;
    }
    busy = true;
    writing = std::make_shared<Writing>();
    QThreadPool::globalInstance()->start(
        [self = QPointer<PacingFile>(this), path = path, entries = snapshot(),
         sealingKey = std::make_shared<SecretKey>(*key), record = writing] {
            writeFile(path, entries, *sealingKey);
            {
                std::lock_guard lock(record->lock);
                record->done = true;
            }
            record->ended.notify_all();
            if (QCoreApplication* application = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    application,
                    [self] {
                        if (self)
                            self->written();
                    },
                    Qt::QueuedConnection);
            }
        });
}

void PacingFile::written()
{
    busy = false;
    if (again) {
        again = false;
        writeNow();
    }
}

void PacingFile::writeFile(const QString& path, const QList<Entry>& entries, const SecretKey& key)
{
    const auto failed = [] {
        warn(QStringLiteral("Zorv: the wrong-password counts could not be written down: they are kept in "
                            "memory, and written at the next change"));
    };
    QByteArray nonce(nonceSize, '\0');
    if (!randomBytes(nonce.data(), nonce.size()))
        return failed();
    QByteArray inner = innerText(entries);
    const base::Result<QByteArray> sealed = key.seal(nonce, inner, label);
    base::wipe(inner);
    if (!sealed)
        return failed();
    const QByteArray outer = QJsonDocument(QJsonObject{{u"nonce"_qs, QString::fromLatin1(nonce.toBase64())},
                                                       {u"sealed"_qs, QString::fromLatin1(sealed->toBase64())},
                                                       {u"version"_qs, 1}})
                                 .toJson(QJsonDocument::Compact);
    if (!saveWhole(path, outer))
        return failed();
}

} // namespace zorv::core
