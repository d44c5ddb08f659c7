#include "platform/browser_opener.h"

#include "platform/started_environment.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace zorv::platform {

void openInBrowser(const QUrl& address, QObject* context, std::function<void(bool opened)> told, int patienceMs)
{
    // The opener outlives the window that asked: it belongs to the application and goes when it
    // has ended, so a browser it still runs is not taken down with the window.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({address.toString(QUrl::FullyEncoded)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // It and the browser it starts are given the environment the program was started with.
    opener->setProcessEnvironment(startingProcessEnvironment());

    struct Telling {
        QPointer<QObject> context;
        std::function<void(bool)> told;
        bool done = false;
        void tell(bool opened)
        {
            if (done)
                return;
            done = true;
            if (context && told)
                told(opened);
        }
    };
    auto telling = std::make_shared<Telling>(Telling{context, std::move(told)});
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, telling](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        // Told on a later turn: the caller has not seen its call return yet when starting fails.
        QTimer::singleShot(0, opener, [opener, telling] {
            telling->tell(false);
            opener->deleteLater();
        });
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, telling](int code, QProcess::ExitStatus status) {
        telling->tell(status == QProcess::NormalExit && code == 0);
        opener->deleteLater();
    });
    QTimer::singleShot(patienceMs, opener, [telling] { telling->tell(true); });
    opener->start();
}

bool openOnItsOwn(const QUrl& address)
{
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({address.toString(QUrl::FullyEncoded)});
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    opener.setProcessEnvironment(startingProcessEnvironment());
    return opener.startDetached();
}

} // namespace zorv::platform
