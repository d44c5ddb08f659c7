#include "core/localwall/wall_exchange.h"

#include "base/wipe.h"
#include "base/wiped_bytes.h"
#include "core/localwall/local_wall.h"
#include "core/records/own_actions.h"
#include "core/rules/names.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace zorv::core {

namespace {

QString programWord()
{
    const QString version = QCoreApplication::applicationVersion();
    if (version.size() > 20)
        return QString();
    for (const QChar c : version) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return QString();
    }
    return version;
}

exchange::DeviceEntry entryOf(const exchange::Device& device)
{
    exchange::DeviceEntry entry;
    entry.name = device.name;
    entry.address = device.address;
    entry.username = device.user;
    entry.password = device.password;
    entry.kind = device.kind;
    entry.group = device.group;
    entry.tls = device.tls;
    entry.certificatePem = device.certificatePem;
    entry.fingerprint = device.certificate;
    entry.consoleLink = device.openUrl;
    entry.alerts = device.alerts;
    entry.ident = device.ident;
    entry.machine = device.machine;
    entry.keepBoth = device.keepBoth;
    entry.node = device.node;
    entry.guest = device.vmid;
    return entry;
}

QString deviceLabel(const std::vector<exchange::DeviceEntry>& devices, int position)
{
    const QString name = position >= 0 && std::size_t(position) < devices.size()
        ? quotedName(devices[std::size_t(position)].name) : QString();
    if (name.isEmpty())
        return QStringLiteral("Device %1 of this wall").arg(position + 1);
    return QStringLiteral("Device %1 of this wall (%2)").arg(position + 1).arg(name);
}

const QString certificatesLeftOut = QStringLiteral(
    "With the certificates of its KVMs in it, this wall is larger than a file of Zorv's may be. The file was "
    "written without them: every KVM that is known by a certificate is in it as pinned, with no certificate "
    "named. Whoever reads the file has those certificates to look at anew, and a Zorv server takes the first one "
    "each shows.");

} // namespace

WallExchange::WallExchange(LocalWall& wall, exchange::Sealing sealing, QObject* parent)
    : QObject(parent)
    , wall(wall)
    , fileWork(std::move(sealing))
{
    keepTimer.setSingleShot(true);
    connect(&keepTimer, &QTimer::timeout, this, &WallExchange::keepTimeOver);
}

WallExchange::~WallExchange() = default;

void WallExchange::writeParts(Parts parts, const QString& passphrase, QObject* asker,
    std::function<void(base::Result<exchange::Written>)> done)
{
    if (!asker)
        return;
    QPointer<QObject> guard(asker);
    if (!passphrase.isEmpty()) {
        if (std::optional<base::Error> refused = exchange::checkPassphrase(passphrase)) {
            QMetaObject::invokeMethod(this, [guard, done, error = *refused] {
                if (guard && done)
                    done(error);
            }, Qt::QueuedConnection);
            return;
        }
    }
    const bool sealed = !passphrase.isEmpty();
    exchange::Content content;
    QList<int> withoutPassword;
    if (parts.devices) {
        base::Result<exchange::DeviceExport> devices = wall.exportDevices(sealed);
        if (!devices) {
            QMetaObject::invokeMethod(this, [guard, done, error = devices.error()] {
                if (guard && done)
                    done(error);
            }, Qt::QueuedConnection);
            return;
        }
        std::vector<exchange::DeviceEntry> entries;
        entries.reserve(std::size_t(devices.value().devices.size()));
        for (const exchange::Device& device : devices.value().devices)
            entries.push_back(entryOf(device));
        withoutPassword = devices.value().withoutPassword;
        content.devices = std::move(entries);
    }
    content.program = programWord();
    QStringList notes{QStringLiteral("Server alert settings and this PC's accounts, app password, window layout and "
                                     "preferences are not in this file.")};
    if (parts.actions) {
        std::vector<exchange::ActionEntry> actions;
        bool textLeftOut = false;
        for (const OwnActions::Typed& typed : wall.actions().forFile()) {
            const bool isText = typed.kind == ActionKind::Text;
            if (isText && !sealed) {
                textLeftOut = true;
                continue;
            }
            exchange::ActionEntry entry;
            entry.name = typed.name;
            entry.isText = isText;
            entry.keys = isText ? QString() : typed.keys;
            entry.text = isText ? typed.text : QString();
            entry.enter = isText && typed.enter;
            entry.danger = typed.danger;
            actions.push_back(std::move(entry));
        }
        content.actions = std::move(actions);
        if (textLeftOut) {
            notes.append(QStringLiteral("Plain files omit device passwords and every saved text action. Use a "
                                        "passphrase to include them."));
        }
    }
    if (parts.settings) {
        const exchange::WallPart part = wall.wallSettingsForFile();
        content.wall = exchange::WallSettings{part.pictureSeconds, part.checkUpdates};
    }
    static const std::vector<exchange::DeviceEntry> none;
    for (const int position : withoutPassword) {
        notes.append(QStringLiteral("%1: its password is not in this file. The system's secret store did not hand "
                                    "it out, or none is kept for this device as it is.")
                         .arg(deviceLabel(content.devices ? *content.devices : none, position)));
    }
    bool withCertificates = false;
    if (content.devices) {
        for (const exchange::DeviceEntry& entry : *content.devices)
            withCertificates = withCertificates || !entry.certificatePem.isEmpty();
    }
    auto answer = [notes, done](base::Result<exchange::Written> written, const QStringList& first) {
        if (!written) {
            done(written.takeError());
            return;
        }
        exchange::Written file = std::move(written).value();
        file.notes = first + file.notes;
        done(std::move(file));
    };
    QPointer<WallExchange> self(this);
    auto copy = std::make_shared<exchange::Content>(content);
    // The passphrase for a second sealing, in bytes of its own that are zeroed when they go: a
    // copy of the caller's text would share its buffer and keep the caller's wipe from it.
    auto phrase = std::make_shared<base::WipedBytes>(
        base::WipedBytes::utf8Of(passphrase).value_or(base::WipedBytes()));
    fileWork.seal(content, passphrase, asker,
        [self, guard, copy, phrase, withCertificates, notes, answer](base::Result<exchange::Written> written) {
            if (!written && written.error().code == "too_large" && withCertificates && guard && self) {
                for (exchange::DeviceEntry& entry : *copy->devices)
                    entry.certificatePem.clear();
                const QStringList again = QStringList{certificatesLeftOut} + notes;
                QString text = QString::fromUtf8(phrase->view());
                self->fileWork.seal(*copy, text, guard,
                    [answer, again](base::Result<exchange::Written> retried) { answer(std::move(retried), again); });
                base::wipe(text);
                return;
            }
            answer(std::move(written), notes);
        });
}

void WallExchange::lookAt(std::shared_ptr<const QByteArray> file, QObject* asker,
    std::function<void(base::Result<bool>)> done)
{
    fileWork.look(std::move(file), asker, std::move(done));
}

void WallExchange::layOut(std::shared_ptr<const QByteArray> file, const QString& passphrase, QObject* asker,
    std::function<void(base::Result<LaidOut>)> done)
{
    keepTimer.stop();
    kept.reset();
    const std::uint64_t asked = generation;
    QPointer<WallExchange> self(this);
    fileWork.open(std::move(file), passphrase, asker, [self, asked, done](base::Result<exchange::Content> opened) {
        if (!self || !done)
            return;
        if (self->generation != asked) {
            done(base::Error("given_up", "The file was given up before it was read. Nothing of it is kept."));
            return;
        }
        if (!opened) {
            done(opened.takeError());
            return;
        }
        LocalWall& wall = self->wall;
        OwnActions& actions = wall.actions();
        WallNow now{wall.kvms(), wall.keptFromOtherVersions(),
            [&actions](const QString& name) { return actions.hasName(name); }, int(actions.list().size())};
        auto [laidOut, keep] = judge(opened.value(), now);
        self->kept = std::move(keep);
        self->keepTimer.start(std::max(0, self->keepMs));
        done(std::move(laidOut));
    });
}

void WallExchange::drop()
{
    keepTimer.stop();
    kept.reset();
    ++generation;
}

void WallExchange::keepTimeOver()
{
    kept.reset();
    ++generation;
    Q_EMIT keptNoLonger();
}

} // namespace zorv::core
