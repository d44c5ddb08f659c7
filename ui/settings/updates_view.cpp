#include "ui/settings/updates_view.h"

#include "core/updates/updates.h"

#include <QLocale>

namespace zorv::ui {

namespace {

using State = core::Updates::State;

QString size(qint64 bytes) { return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat); }

} // namespace

UpdatesView::UpdatesView(core::Updates& updates, QObject* parent) : QObject(parent), updates(updates)
{
    connect(&updates, &core::Updates::changed, this, &UpdatesView::changed);
}

void UpdatesView::serveInstall(std::function<bool()> may) { mayInstall = std::move(may); }

void UpdatesView::serveShowFile(Opener show) { shower = std::move(show); }

void UpdatesView::serveQuit(std::function<void()> quitting) { quit = std::move(quitting); }

void UpdatesView::serveWhatHolds(std::function<QString()> holds) { whatHolds = std::move(holds); }

QString UpdatesView::currentVersion() const { return updates.source().runningVersion; }

QString UpdatesView::forTarget(const QString& armSentence, const QString& sentence) const
{
    const auto& source = updates.source();
    return source.target != source.build ? armSentence : sentence;
}

QString UpdatesView::status() const
{
    const QString offered = version();
    const QString downloaded = forTarget(tr("Zorv %1 for Linux on Arm is downloaded and verified.").arg(offered),
                                         tr("Zorv %1 is downloaded and verified.").arg(offered));
    switch (updates.state()) {
    case State::unavailable:
        return tr("Updates are not available for this development build.");
    case State::idle:
        return tr("No update check has completed in this session.");
    case State::checking:
        return tr("Checking for updates...");
    case State::latest:
        return tr("You have the latest available version.");
    case State::offered:
        return forTarget(tr("Zorv %1 for Linux on Arm is available.").arg(offered), tr("Zorv %1 is available.").arg(offered));
    case State::downloading:
        return tr("Downloading update: %1 of %2")
            .arg(size(updates.received()), size(updates.offer() ? updates.offer()->bytes : 0));
    case State::ready:
        switch (updates.source().packaging) {
        case core::Packaging::portable:
            return fileShown ? tr("The verified file is shown in its folder.") : downloaded;
        case core::Packaging::setup:
            return setupStarted ? tr("Zorv Setup has started. Zorv closes now, and starts again once the update is installed.")
                                : downloaded;
        }
        return downloaded;
    case State::failed:
        return tr("The update could not be completed.");
    }
    return {};
}

QString UpdatesView::problem() const
{
    // What held an install holds no longer once it may begin.
    if (!holdReason.isEmpty() && mayInstall && mayInstall() && updates.source().packaging == core::Packaging::setup)
        holdReason.clear();
    if (!holdReason.isEmpty())
        return holdReason;
    return viewProblem.isEmpty() ? updates.problem() : viewProblem;
}

QString UpdatesView::lastChecked() const
{
    const QDateTime last = updates.lastCheck();
    return last.isValid() ? QLocale().toString(last.toLocalTime(), QLocale::ShortFormat) : tr("Never");
}

QString UpdatesView::version() const { return updates.offer() ? updates.offer()->version : QString(); }

QString UpdatesView::notes() const { return updates.offer() ? updates.offer()->notes : QString(); }

QString UpdatesView::details() const
{
    if (!updates.offer())
        return {};
    return tr("Released %1 | %2")
        .arg(QLocale().toString(updates.offer()->published.toLocalTime().date(), QLocale::ShortFormat),
             size(updates.offer()->bytes));
}

bool UpdatesView::automatic() const { return updates.automatic(); }

void UpdatesView::setAutomatic(bool on)
{
    updates.setAutomatic(on);
    Q_EMIT changed();
}

bool UpdatesView::canCheck() const
{
    const State state = updates.state();
    return updates.canCheck() && state != State::checking && state != State::downloading && state != State::ready;
}

bool UpdatesView::canDownload() const { return updates.state() == State::offered; }

bool UpdatesView::ready() const { return updates.state() == State::ready; }

bool UpdatesView::busy() const
{
    return updates.state() == State::checking || updates.state() == State::downloading;
}

bool UpdatesView::showsFile() const { return updates.source().packaging == core::Packaging::portable; }

bool UpdatesView::restarts() const { return updates.source().packaging == core::Packaging::setup; }

QString UpdatesView::afterSetup() const { return updates.afterSetup(); }

bool UpdatesView::afterSetupWentWrong() const { return updates.afterSetupWentWrong(); }

void UpdatesView::clearFlags()
{
    viewProblem.clear();
    holdReason.clear();
    fileShown = setupStarted = false;
}

void UpdatesView::check()
{
    clearFlags();
    updates.check();
    Q_EMIT changed();
}

void UpdatesView::download()
{
    clearFlags();
    updates.download();
    Q_EMIT changed();
}

void UpdatesView::cancel()
{
    clearFlags();
    updates.cancel();
    Q_EMIT changed();
}

QString UpdatesView::holdSentence() const
{
    const QString said = whatHolds ? whatHolds() : QString();
    return said.isEmpty() ? tr("Finish active control, actions and file operations in all Zorv windows before installing.")
                          : said;
}

void UpdatesView::install()
{
    if (updates.state() != State::ready)
        return;
    viewProblem.clear();
    holdReason.clear();
    if (updates.source().packaging == core::Packaging::setup) {
        if (!quit) {
            viewProblem = tr("This copy of Zorv cannot close itself for Zorv Setup.");
        } else if (!mayInstall || !mayInstall()) {
            holdReason = holdSentence();
        } else if (updates.install()) {
            setupStarted = true;
            Q_EMIT changed();
            quit();
            return;
        }
    }
    Q_EMIT changed();
}

void UpdatesView::showFile()
{
    if (updates.state() != State::ready || updates.source().packaging != core::Packaging::portable)
        return;
    viewProblem.clear();
    holdReason.clear();
    if (shower)
        fileShown = updates.showFile(shower);
    else
        viewProblem = tr("This copy of Zorv cannot show the file.");
    Q_EMIT changed();
}

void UpdatesView::recover(bool)
{
    holdReason.clear();
    viewProblem = tr("Finish active control, actions and file operations in all Zorv windows before recovery.");
    Q_EMIT changed();
}

} // namespace zorv::ui
