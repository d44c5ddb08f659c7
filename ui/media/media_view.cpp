#include "ui/media/media_view.h"

#include "core/wall/media_place.h"
#include "ui/media/media_texts.h"

#include <QDateTime>
#include <QLocale>

#include <utility>

namespace zorv::ui {

namespace {

constexpr int retryMs = 5000;

struct Row {
    const char* value;
    const char* label;
};

constexpr Row driveRows[] = {
    {"cd", QT_TRANSLATE_NOOP("Media", "CD-ROM drive, read-only")},
    {"flash", QT_TRANSLATE_NOOP("Media", "USB flash drive, read-only")},
    {"flash_rw", QT_TRANSLATE_NOOP("Media", "USB flash drive, writable")},
    {"disk", QT_TRANSLATE_NOOP("Media", "Disk, read-only")},
};

constexpr Row bootRows[] = {
    {"none", QT_TRANSLATE_NOOP("Media", "Leave its boot order as it is")},
    {"once", QT_TRANSLATE_NOOP("Media", "Start from it once, now")},
    {"until_unmounted", QT_TRANSLATE_NOOP("Media", "Start from it until it is unmounted")},
};

// Whether the drive choice is one the offers allow.
bool driveOffered(const std::optional<core::MediaList>& list, const QString& value)
{
    if (!list)
        return false;
    const QString word = value.section(u'_', 0, 0);
    if (!list->offers.drives.contains(word))
        return false;
    return !value.endsWith(QLatin1String("_rw")) || list->offers.writable.contains(word);
}

} // namespace

QString sizeText(std::int64_t bytes)
{
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    double number = double(bytes);
    int divisions = 0;
    while (divisions < 4 && (divisions == 0 || number >= 1000)) {
        number /= 1000;
        ++divisions;
    }
    return QString::number(number, 'f', number < 10 ? 1 : 0) + u' ' + QLatin1String(units[divisions - 1]);
}

MediaView::MediaView()
{
    retryTimer.setSingleShot(true);
    waitTimer.setInterval(500);
    connect(&waitTimer, &QTimer::timeout, this, &MediaView::showWaited);
    pollTimer.setInterval(1000);
    openingTimer.setSingleShot(true);
    openingTimer.setInterval(500);
    connect(&openingTimer, &QTimer::timeout, this, [this] {
        if (openingName.isEmpty() || !opened_)
            return;
        said_ = mediaText("Opening %1...").arg(openingName);
        saidBad_ = false;
        Q_EMIT changed();
    });
}

MediaView::~MediaView()
{
    // As leave, without telling anybody: nothing listens any more.
    const QSignalBlocker quiet(this);
    leave();
}

// --- what QML reads ---------------------------------------------------------------------------

QString MediaView::title() const
{
    return mediaText("Virtual media of %1").arg(machineName);
}

QVariantList MediaView::images() const
{
    QVariantList rows;
    if (!list)
        return rows;
    for (const core::MediaImage& image : list->images) {
        QStringList hint;
        if (image.partial)
            hint << mediaText("an upload of it was cut off: only to delete");
        hint << image.where;
        if (image.size)
            hint << sizeText(*image.size);
        if (list->mounted && list->mounted->image == image.id)
            hint << mediaText("mounted now");
        if (!image.sha256.isEmpty())
            hint << mediaText("uploaded from Zorv, SHA-256 %1...").arg(image.sha256.left(16));
        rows.append(QVariantMap{{QStringLiteral("id"), image.id},
                                {QStringLiteral("name"), image.name},
                                {QStringLiteral("hint"), joinNonEmpty(hint, QStringLiteral(" \u00b7 "))},
                                {QStringLiteral("picked"), image.id == picked}});
    }
    return rows;
}

QVariantList MediaView::drives() const
{
    QVariantList rows;
    for (const Row& row : driveRows) {
        const QString value = QLatin1String(row.value);
        rows.append(QVariantMap{{QStringLiteral("value"), value},
                                {QStringLiteral("label"), mediaText(row.label)},
                                {QStringLiteral("enabled"), driveOffered(list, value)}});
    }
    return rows;
}

QVariantList MediaView::boots() const
{
    QVariantList rows;
    for (const Row& row : bootRows) {
        const QString value = QLatin1String(row.value);
        const bool enabled = value == u"none" || (list && list->offers.boot.contains(value));
        rows.append(QVariantMap{{QStringLiteral("value"), value},
                                {QStringLiteral("label"), mediaText(row.label)},
                                {QStringLiteral("enabled"), enabled}});
    }
    return rows;
}

bool MediaView::restartEnabled() const
{
    return list && list->offers.restart && (list->offers.boot.isEmpty() || boot_ == u"until_unmounted");
}

QString MediaView::restartRefused() const
{
    if (!list || list->offers.restart)
        return {};
    return list->offers.where == u"device"
        ? mediaText("Its KVM cannot restart it now: restart it yourself after the mount.")
        : mediaText("It cannot be restarted from here now: restart it yourself after the mount.");
}

bool MediaView::canMount() const
{
    const core::MediaImage* image = pickedImage();
    return !moved && image && !image->partial;
}

bool MediaView::mountOffered() const
{
    return canMount() || (!moved && list && !pickedImage());
}

bool MediaView::canDelete() const
{
    const core::MediaImage* image = pickedImage();
    return !moved && list && list->offers.deletes && image && !(list->mounted && list->mounted->image == image->id);
}

bool MediaView::canUpload() const
{
    return !moved && list && list->offers.upload;
}

bool MediaView::canUnmount() const
{
    return !moved && list && list->mounted.has_value();
}

QVariantMap MediaView::question() const
{
    if (!asked)
        return {};
    return {{QStringLiteral("title"), asked->title},
            {QStringLiteral("text"), asked->text},
            {QStringLiteral("yes"), asked->yes},
            {QStringLiteral("danger"), asked->danger}};
}

// --- opening and closing ----------------------------------------------------------------------

void MediaView::open(core::MediaPlace& opening, const QString& id, const QString& name, const QString& key,
                     UnderWay* table, const QString& tableKey)
{
    close();
    place = &opening;
    ++request;
    placeGuard = dynamic_cast<QObject*>(&opening);
    openedKey = placeGuard ? opening.placeKey() : QByteArray();
    machineId = id;
    machineName = name;
    machineKey = key;
    underWay = table;
    underWayKey = tableKey;
    opened_ = !placeGuard.isNull();
    list.reset();
    identity.reset();
    moved = false;
    listed.clear();
    picked.clear();
    lastResult.reset();
    drive_ = QStringLiteral("cd");
    boot_ = QStringLiteral("none");
    restart_ = false;
    where_.clear();
    foot_.clear();
    now_ = mediaText("Looking...");
    nothing_ = mediaText("Looking for images...");
    said_.clear();
    saidBad_ = false;
    asked.reset();
    Q_EMIT changed();
    if (opened_)
        load(false);
}

void MediaView::close()
{
    if (!opened_)
        return;
    opened_ = false;
    ++request;
    retryTimer.stop();
    asked.reset();
    file.reset();
    ++openings;
    openingTimer.stop();
    openingName.clear();
    stopUploadFor.reset();
    if (stopUpload) {
        const std::function<void()> stop = std::exchange(stopUpload, {});
        stop();
    }
    Q_EMIT changed();
}

void MediaView::leave()
{
    close();
    ++request;
    if (running != 0 && runningTable)
        runningTable->remove(runningKey);
    running = 0;
    runningTable = nullptr;
    waitTimer.stop();
    pollTimer.stop();
    waited_.clear();
    place = nullptr;
    placeGuard.clear();
    underWay = nullptr;
}

void MediaView::closeIfMoved()
{
    if (!opened_)
        return;
    Q_EMIT told(mediaText("%1: its media box was closed: it is at another address now. Open it again from its menu.")
                    .arg(machineName),
                false);
    close();
}

void MediaView::retitle(const QString& name)
{
    if (!opened_ || name == machineName)
        return;
    machineName = name;
    Q_EMIT changed();
}

// --- listing ----------------------------------------------------------------------------------

bool MediaView::placeLives() const
{
    return place && !placeGuard.isNull();
}

QByteArray MediaView::currentKey() const
{
    return placeLives() ? place->placeKey() : QByteArray();
}

bool MediaView::stillAsked(std::uint64_t number) const
{
    return number == request && opened_ && placeLives() && currentKey() == openedKey;
}

bool MediaView::closeIfSignedInAnew()
{
    if (!opened_ || !placeLives() || currentKey() == openedKey)
        return false;
    Q_EMIT told(mediaText("%1: its media box was closed: it was opened under another sign-in than this program's "
                          "now. Open it again from its menu.")
                    .arg(machineName),
                false);
    close();
    return true;
}

void MediaView::load(bool again)
{
    if (!opened_ || !placeLives())
        return;
    ++listing;
    retryTimer.stop();
    QPointer<MediaView> self(this);
    const std::uint64_t askedUnder = request;
    const std::uint64_t number = listing;
    place->askMedia(machineId, [self, askedUnder, number, again](base::Result<core::MediaList> result) {
        if (!self || self->request != askedUnder || self->listing != number)
            return;
        if (self->closeIfSignedInAnew() || !self->stillAsked(askedUnder))
            return;
        self->takeList(std::move(result), again);
    });
}

void MediaView::takeList(base::Result<core::MediaList> result, bool again)
{
    if (!result.ok()) {
        if (list) {
            core::MediaList kept = *list;
            kept.mounted.reset();
            describePlace(kept);
            now_ = mediaText("Not known just now: its controller did not answer.");
        } else {
            now_.clear();
            nothing_ = mediaText("No images to show.");
        }
        QString sentence = result.error().messageText();
        while (!sentence.isEmpty() && (sentence.endsWith(u'.') || sentence.back().isSpace()))
            sentence.chop(1);
        said_ = again ? sentence + u'.' : mediaText("%1. Asked again in a moment.").arg(sentence);
        saidBad_ = !said_.isEmpty();
        if (!again) {
            retryTimer.disconnect(this);
            const std::uint64_t askedUnder = request;
            const std::uint64_t number = listing;
            connect(&retryTimer, &QTimer::timeout, this, [this, askedUnder, number] {
                if (stillAsked(askedUnder) && listing == number)
                    load(true);
            });
            retryTimer.start(retryMs);
        }
    } else {
        const core::MediaList& got = result.value();
        if (identity && got.listed != listed) {
            Q_EMIT told(mediaText("%1 is not the machine its images were listed for any more: its address, or what "
                                  "Zorv knows of the machine there, was changed since. Its media box was closed: "
                                  "list its images again from its menu.")
                            .arg(machineName),
                        false);
            close();
            return;
        }
        if (!identity) {
            identity = got.identity;
            listed = got.listed;
        }
        describePlace(got);
        QStringList news = got.notes;
        if (!got.unseen.isEmpty())
            news << mediaText("Not listed: %1").arg(got.unseen.join(QStringLiteral("; ")));
        if (got.left_out == 1)
            news << mediaText("1 entry was left out: no image that Zorv passes on");
        else if (got.left_out > 1)
            news << mediaText("%1 entries were left out: no image that Zorv passes on").arg(got.left_out);
        if (got.uploading && !stopUpload) {
            news << mediaText("%1 is being uploaded by %2: %3 of %4")
                        .arg(got.uploading->name, got.uploading->by, sizeText(got.uploading->sent),
                             sizeText(got.uploading->size));
        }
        said_ = news.join(QStringLiteral(". "));
        saidBad_ = !said_.isEmpty() && (!got.unseen.isEmpty() || !got.notes.isEmpty());
    }
    if (lastResult) {
        const LastResult last = *std::exchange(lastResult, std::nullopt);
        if (said_.isEmpty()) {
            said_ = last.text;
            saidBad_ = !last.text.isEmpty() && last.bad;
        } else if (!last.text.isEmpty() && (last.bad || saidBad_)) {
            // The result leads; a change that worked is not drawn as bad for what a list that
            // came says beside it (names it left out, a storage not there), only for a
            // listing that failed.
            said_ = last.text + u' ' + said_;
            saidBad_ = last.bad || !result.ok();
        }
    }
    settle();
    Q_EMIT changed();
}

void MediaView::describePlace(const core::MediaList& got)
{
    list = got;
    QString space;
    if (got.free && got.size)
        space = mediaText(" \u00b7 %1 free of %2").arg(sizeText(*got.free), sizeText(*got.size));
    const QString& kind = got.offers.where;
    QString words;
    if (kind == u"proxmox")
        words = mediaText("On the storages of its Proxmox that the token may see");
    else if (kind == u"device")
        words = mediaText("On the KVM's own storage");
    else if (kind == u"zorv")
        words = mediaText("In the folder Zorv serves them from");
    where_ = words + space;
    foot_ = explain(got.offers, got.served_from);
    now_ = describeMounted(got.mounted);
    if (!pickedImage())
        picked.clear();
    if (!got.whole || got.left_out > 0)
        nothing_ = mediaText("No image could be read from its list: look at it on its own page.");
    else if (kind == u"proxmox")
        nothing_ = mediaText("No ISO images here. They are put on a storage of the Proxmox that the token may see "
                             "(Datastore.Audit) on Proxmox itself.");
    else if (kind == u"device")
        nothing_ = mediaText("No images on the KVM's own storage yet. Upload one: it is carried through Zorv as it is "
                             "read, and kept nowhere on the way.");
    else if (kind == u"zorv")
        nothing_ = mediaText("No ISO images in the folder for server images. Put them there on the computer Zorv runs "
                             "on (Settings, Server images).");
    else
        nothing_ = mediaText("No images here.");
}

QString MediaView::explain(const core::MediaOffers& offers, const QString& servedFrom) const
{
    if (offers.where == u"proxmox") {
        return mediaText("An image goes into the guest's CD-ROM drive, read-only. Proxmox has no start \"once\": Zorv "
                         "starts the guest anew with the CD-ROM drive first and puts its boot order back after, so a "
                         "restart from inside the guest starts from the image again while it is in the drive. A "
                         "restart stops the guest at once and starts it again.");
    }
    if (offers.where == u"zorv") {
        const QString reads = servedFrom.isEmpty()
            ? mediaText("Its controller reads it from Zorv for as long as it is mounted, by an address made for that "
                        "mount alone: keep Zorv running until it is unmounted.")
            : mediaText("Its controller reads it from Zorv at %1 for as long as it is mounted, by an address made "
                        "for that mount alone: keep Zorv running until it is unmounted.")
                  .arg(servedFrom);
        return mediaText("An image goes into the server's virtual CD-ROM drive, read-only.") + u' ' + reads + u' '
            + mediaText("Most controllers do not check Zorv's certificate: on a network you do not trust, an image "
                        "could be changed on its way.");
    }
    QStringList parts;
    parts << (offers.drives.contains(QStringLiteral("flash"))
                  ? mediaText("An image goes in as a CD-ROM drive (read-only) or a USB flash drive (read-only, unless "
                              "you choose it writable: then the machine can change and delete what is on it).")
                  : mediaText("An image goes in as a CD-ROM drive or a disk, both read-only."));
    if (offers.drops_input)
        parts << mediaText("A switch between the two drops its keyboard and mouse for a moment.");
    if (offers.boot.isEmpty()) {
        parts << (offers.restart ? mediaText("A KVM cannot tell the machine to start from it: restart it from here, or "
                                             "pick the KVM's drive in the machine's boot menu.")
                                 : mediaText("A KVM cannot tell the machine to start from it: pick the KVM's drive in "
                                             "the machine's boot menu."));
    }
    parts << mediaText("One image at a time. Images stay on the KVM, readable to anyone with its own password: delete "
                       "them after use.");
    return joinNonEmpty(parts, QStringLiteral(" "));
}

QString MediaView::describeMounted(const std::optional<core::MountedMedia>& mounted) const
{
    if (!mounted)
        return mediaText("Nothing is mounted.");
    QStringList parts;
    parts << (mounted->where.isEmpty() ? mounted->name : mediaText("%1 on %2").arg(mounted->name, mounted->where));
    if (mounted->drive == u"flash")
        parts << mediaText("USB flash drive");
    else if (mounted->drive == u"disk")
        parts << mediaText("disk");
    else if (mounted->drive != u"cd")
        parts << mounted->drive;
    parts << (mounted->read_only ? mediaText("read-only") : mediaText("writable"));
    if (mounted->first)
        parts << (*mounted->first ? mediaText("first in its boot order") : mediaText("not first in its boot order"));
    if (!mounted->by.isEmpty()) {
        QString at;
        if (mounted->at) {
            const QTime time = QDateTime::fromSecsSinceEpoch(*mounted->at).toLocalTime().time();
            at = mediaText(" at %1").arg(QLocale::system().toString(time, QLocale::ShortFormat));
        }
        parts << mediaText("mounted by %1%2").arg(mounted->by, at);
    }
    return joinNonEmpty(parts, QStringLiteral(" \u00b7 "));
}

const core::MediaImage* MediaView::pickedImage() const
{
    if (!list || picked.isEmpty())
        return nullptr;
    for (const core::MediaImage& image : list->images) {
        if (image.id == picked)
            return &image;
    }
    return nullptr;
}

void MediaView::settle()
{
    if (!driveOffered(list, drive_)) {
        drive_ = QStringLiteral("cd");
        for (const Row& row : driveRows) {
            if (driveOffered(list, QLatin1String(row.value))) {
                drive_ = QLatin1String(row.value);
                break;
            }
        }
    }
    if (boot_ != u"none" && !(list && list->offers.boot.contains(boot_)))
        boot_ = QStringLiteral("none");
    const qsizetype ways = list ? list->offers.boot.size() : 0;
    if (boot_ == u"once")
        restart_ = true;
    if (boot_ == u"none" && ways > 0)
        restart_ = false;
    if (!restartEnabled() && ways == 0)
        restart_ = false;
}

void MediaView::showWaited()
{
    const qint64 ms = clock.isValid() ? clock.elapsed() : 0;
    waited_ = ms < 1000 ? QString() : mediaText("%1 s").arg(ms / 1000);
    Q_EMIT changed();
}

// --- choices ----------------------------------------------------------------------------------

void MediaView::pick(const QString& id)
{
    if (!opened_ || busy() || !list)
        return;
    picked = id;
    if (!pickedImage())
        picked.clear();
    // The line that asked for a pick has been answered.
    if (!picked.isEmpty() && said_ == pickFirst()) {
        said_.clear();
        saidBad_ = false;
    }
    settle();
    Q_EMIT changed();
}

void MediaView::chooseDrive(const QString& value)
{
    if (!opened_ || busy())
        return;
    drive_ = value;
    settle();
    Q_EMIT changed();
}

void MediaView::chooseBoot(const QString& value)
{
    if (!opened_ || busy())
        return;
    boot_ = value;
    settle();
    Q_EMIT changed();
}

void MediaView::chooseRestart(bool choice)
{
    if (!opened_ || busy() || !restartEnabled())
        return;
    restart_ = choice;
    settle();
    Q_EMIT changed();
}

} // namespace zorv::ui
