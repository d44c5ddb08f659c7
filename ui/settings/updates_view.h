#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace zorv::core {
class Updates;
}

namespace zorv::ui {

// The settings' Updates section as sentences, buttons and flags over the one updater, and the
// user's choices carried back: check, download, cancel or lay aside, install, show the verified
// file, automatic checks. What only the shell can do (what holds an install, opening the package
// installer, showing a file, quitting for the setup program) is served by main. Shared by every
// window; GUI thread.
class UpdatesView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString lastChecked READ lastChecked NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString details READ details NOTIFY changed)
    Q_PROPERTY(bool automatic READ automatic WRITE setAutomatic NOTIFY changed)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canRecover READ canRecover CONSTANT)
    Q_PROPERTY(bool showsFile READ showsFile CONSTANT)
    Q_PROPERTY(bool restarts READ restarts CONSTANT)
    Q_PROPERTY(QString afterSetup READ afterSetup NOTIFY changed)
    Q_PROPERTY(bool afterSetupWentWrong READ afterSetupWentWrong NOTIFY changed)

public:
    using Opener = std::function<bool(const QString& path)>;

    explicit UpdatesView(core::Updates& updates, QObject* parent = nullptr);

    // Whether an install may begin now.
    void serveInstall(std::function<bool()> mayInstall);
    // Shows a file in its folder (portable tarballs).
    void serveShowFile(Opener shower);
    // Quits the program for the setup program.
    void serveQuit(std::function<void()> quit);
    // The sentence of what keeps an install from beginning; empty when nothing does.
    void serveWhatHolds(std::function<QString()> whatHolds);

    QString currentVersion() const;
    QString status() const;
    QString problem() const;
    QString lastChecked() const;
    QString version() const;
    QString notes() const;
    QString details() const;
    bool automatic() const;
    void setAutomatic(bool on);
    bool canCheck() const;
    bool canDownload() const;
    bool ready() const;
    bool busy() const;
    bool canRecover() const { return false; }
    bool showsFile() const;
    bool restarts() const;
    QString afterSetup() const;
    bool afterSetupWentWrong() const;

    Q_INVOKABLE void check();
    Q_INVOKABLE void download();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void install();
    Q_INVOKABLE void showFile();
    // Recovery through the setup program is not offered from within the program.
    Q_INVOKABLE void recover(bool previous);

Q_SIGNALS:
    void changed();

private:
    void clearFlags();
    QString holdSentence() const;
    QString forTarget(const QString& armSentence, const QString& sentence) const;

    core::Updates& updates;
    QString viewProblem;
    mutable QString holdReason;
    bool fileShown = false;
    bool setupStarted = false;
    std::function<bool()> mayInstall;
    Opener shower;
    std::function<void()> quit;
    std::function<QString()> whatHolds;
};

} // namespace zorv::ui
