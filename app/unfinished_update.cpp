#include "app/unfinished_update.h"

#include "app/install_markers.h"
#include "app/start_boxes.h"
#include "platform/started_environment.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <vector>

namespace zorv::ui {

namespace {

constexpr int setupWaitMs = 120000;

// Tells the text in a box with the error icon, then the start ends.
int stopWith(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zorv"), text);
    showStartBox(box);
    return 1;
}

// The box shown while the setup program works: it says so, and a running bar shows that it has
// not stopped. It cannot be closed: the setup's work is not cut off halfway.
class WaitBox : public QDialog {
public:
    explicit WaitBox(const QString& text)
    {
        setWindowTitle(QStringLiteral("Zorv"));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        auto* layout = new QVBoxLayout(this);
        auto* words = new QLabel(text, this);
        words->setWordWrap(true);
        layout->addWidget(words);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        layout->addWidget(bar);
        setMinimumWidth(420);
    }

protected:
    void reject() override {}
};

} // namespace

QString endingUpdateText()
{
    return QStringLiteral("Zorv Setup is ending the update of Zorv: it puts the earlier version back, or finishes the "
                          "update. This takes a moment.");
}

QString endWithSetup(const QString& folder, int limitMs)
{
    WaitBox waiting(endingUpdateText());
    waiting.show();
    QProcess setup;
    setup.setProcessEnvironment(platform::startingProcessEnvironment());
    QEventLoop loop;
    QObject::connect(&setup, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&setup, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    setup.start(QDir(folder).filePath(QStringLiteral("zorv-setup")), {QStringLiteral("--dir"), folder});
    limit.start(limitMs);
    // The box is drawn and the setup's words are read while it works.
    if (setup.state() != QProcess::NotRunning)
        loop.exec();
    waiting.hide();
    if (setup.state() != QProcess::NotRunning) {
        setup.kill();
        setup.waitForFinished();
        return QStringLiteral("Zorv Setup did not end in time");
    }
    if (setup.error() == QProcess::FailedToStart)
        return QStringLiteral("Zorv Setup could not be started");
    if (setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0)
        return {};
    const QByteArray said = setup.readAllStandardError();
    const qsizetype marker = said.lastIndexOf("Zorv-RESULT: ");
    const QByteArray line = marker < 0 ? QByteArray() : said.mid(marker).split('\n').value(0);
    // "Zorv-RESULT: 7 " and the reason.
    const QString reason = QString::fromUtf8(line.mid(line.indexOf(' ', 13) + 1)).trimmed();
    return line.isEmpty() || reason.isEmpty() ? QStringLiteral("Zorv Setup ended without saying why") : reason;
}

void startAgain(const QString& folder)
{
    const QByteArray program = QFile::encodeName(QDir(folder).filePath(QStringLiteral("zorv")));
    char* const arguments[] = {const_cast<char*>(program.constData()), nullptr};
    // With the environment this copy was started with, not what it set for its libraries.
    QByteArrayList given = platform::startingEnvironment();
    std::vector<char*> environment;
    for (QByteArray& one : given)
        environment.push_back(one.data());
    environment.push_back(nullptr);
    ::execve(program.constData(), arguments, environment.data());
}

QString endUpdateOffer()
{
    return QStringLiteral("An update of Zorv did not finish. Zorv Setup can end it now: it puts the earlier version "
                          "back, or finishes the update, and Zorv starts again.");
}

QString endUpdateButton() { return QStringLiteral("End the update"); }

int offerToEndUpdate(const QString& installFolder, const MarkerCheck& check)
{
    const QString folder = QDir::cleanPath(installFolder);
    if (check.unreadable)
        return stopWith(unreadableRecordText(folder, check));
    if (!QFileInfo(QDir(folder).filePath(QStringLiteral("zorv-setup"))).isExecutable())
        return stopWith(unfinishedUpdateText(folder));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zorv"), endUpdateOffer());
    QPushButton* end = box.addButton(endUpdateButton(), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    box.setDefaultButton(end);
    if (showStartBox(box) < 0 || box.clickedButton() != end)
        return 1;
    if (const QString why = endWithSetup(folder, setupWaitMs); !why.isEmpty())
        return stopWith(QStringLiteral("Zorv Setup could not end the update: %1.\n\nIn a terminal, run:\n\n%2")
                            .arg(why, unfinishedUpdateCommand(folder)));
    startAgain(folder);
    return stopWith(QStringLiteral("The update was ended, but Zorv could not be started again. Start it as usual."));
}

} // namespace zorv::ui
