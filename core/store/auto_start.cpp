#include "core/store/auto_start.h"

#include "platform/autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace zorv::core {

namespace {

base::Error autoStartError(const QString& message) { return base::Error(QStringLiteral("auto_start"), message); }

QString tr(const char* text) { return QCoreApplication::translate("AutoStart", text); }

// A copy installed as a package would drive the package's startup task. No process has
// package identity on this system, so this form answers as one without it.
class PackagedAutoStart final : public AutoStart {
public:
    bool isOn() override { return false; }

    base::Result<void> set(bool) override
    {
        return autoStartError(tr("This Zorv process has no package identity."));
    }
};

// A copy installed otherwise keeps an autostart entry of the session whose command is the
// program's quoted path and nothing else.
class UnpackagedAutoStart final : public AutoStart {
public:
    UnpackagedAutoStart(QString command, QString valueName)
        : command(std::move(command)), valueName(std::move(valueName))
    {
    }

    bool isOn() override
    {
        const std::optional<platform::AutostartEntry> entry = platform::readAutostartEntry(valueName);
        return entry && entry->command.compare(command, Qt::CaseInsensitive) == 0 && !entry->hidden;
    }

    // Writing the entry anew also clears a switch-off made in the session's settings.
    base::Result<void> set(bool on) override
    {
        const std::optional<QString> failure = on ? platform::writeAutostartEntry(valueName, command)
                                                  : platform::removeAutostartEntry(valueName);
        if (failure)
            return autoStartError(tr("The system did not take it (%1).").arg(*failure));
        return {};
    }

private:
    const QString command;
    const QString valueName;
};

} // namespace

std::unique_ptr<AutoStart> makeAutoStart(const QString& programPath, const QString& valueName,
                                         const QString& packageFamilyName)
{
    if (!packageFamilyName.isEmpty())
        return std::make_unique<PackagedAutoStart>();
    return std::make_unique<UnpackagedAutoStart>(
        platform::autostartCommand(QDir::toNativeSeparators(programPath)), valueName);
}

} // namespace zorv::core
