#pragma once

#include "ui/actions/action_menu.h"
#include "ui/actions/ask.h"
#include "ui/actions/bulk_run.h"
#include "ui/reached.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zorv::core {
struct Account;
class MediaPlace;
}

namespace zorv::ui {

class ActionsView;
class ControlForActions;
class WallMachines;
class WallView;

// The titles of actions under way, by a machine's shared name; one table is shared by every
// window of a merged wall.
using UnderWayTable = QHash<QString, QString>;

// Carries out what the user of one window asks of the machines of its merged wall: one action
// on one machine through the machine's source, after its question where it asks one; the
// menus, key and text forms, the console and view requests, and runs of one action over
// several machines. One action is under way per machine across all windows of the wall.
// Answers of a source are dropped once the source was reset. GUI thread only.
class MachineActions : public QObject {
    Q_OBJECT
public:
    // Gives a web address to the user's browser, and tells once, after it has returned,
    // whether a browser took it.
    using Opener = std::function<void(const QUrl&, std::function<void(bool opened)> told)>;

    struct PerSource {
        quint64 token = 0;
        bool allows = false;
        QList<core::SavedAction> saved;
    };

    MachineActions(ActionsView& view, WallView& wall, WallMachines& machines, UnderWayTable& underWay,
                   QObject* parent = nullptr);
    ~MachineActions() override;

    // The window's console control, valid while `owner` lives; none: keys and text go at once.
    void useControl(ControlForActions* control, QObject* owner);
    void setHook(Opener opener);

    void send(const core::Machine& machine, const Ask& ask, bool fromMenu, const std::optional<QString>& place);
    void sendOrAsk(const core::Machine& machine, const Ask& ask, bool fromMenu, const std::optional<QString>& place);
    void takeAnswer(bool yes, int paceSeconds, bool ticked);
    void takeNo();
    bool allows(const QString& key, const QString& capability) const;
    // The sentence the machine is known to refuse the action with now; empty when none.
    QString refusalKnown(const QString& key, const core::Action& action) const;
    bool mayActOn(const QString& key) const;
    bool notUnderWay(const core::Machine& machine);
    void markUnderWay(const QString& key, const QString& title, const QString& sourceKey);
    void clearUnderWay(const QString& key);
    void setSourceAllows(const QString& sourceKey, bool allows);
    void resetSource(const QString& sourceKey);
    PerSource& entryFor(const QString& sourceKey);
    bool anySourceAllows() const;

    void openConsole(const QString& key);
    void openInBrowser(const core::Machine& machine, const QUrl& address);
    void openServerPage(const QUrl& address);
    void putInView(const core::Machine& machine, const QString& view);
    void takeCardAction(const QString& key);
    void switchPort(const QString& key, int port);

    void open(const QString& key);
    void showMenu();
    void closeMenu();
    void takeChoice(const QString& row);
    void showPicked();
    void openForm(const core::Machine& machine, const QString& kind);
    void openTextForm(const QString& key);
    void sendFormKeys(const QString& keys);
    void sendFormText(const QString& text, bool enter);
    void dropForm(bool keepControl);
    void askRun(const QList<core::Machine>& machines, const Ask& ask, const std::optional<QString>& place);
    void dropRun();
    void unpickSource(const QString& sourceKey);
    // The window's media box on the machine's media place.
    void openMedia(const core::Machine& machine);

    BulkRun& run() { return bulk; }

Q_SIGNALS:
    void restarted(QString key);
    void resumed(QString key);

private:
    // Hands the address to the browser: says that it opens, and tells `couldNot` where it did not.
    void hand(const QUrl& address, const QString& opening, const QString& couldNot);
    struct Question {
        core::Machine machine;
        Ask ask;
        bool fromMenu = false;
        QString sourceKey;
        std::optional<QString> place;
    };
    struct PendingRun {
        QList<core::Machine> machines;
        Ask ask;
        QSet<QString> sourceKeys;
        std::optional<QString> place;
    };
    struct Form {
        QString kind;
        std::optional<core::Machine> target;
        QString sourceKey;
        QList<core::Machine> targets;
        QSet<QString> sourceKeys;
    };

    void sendingStep(const core::Machine& machine, const Ask& ask, const Reached& route, quint64 token, int notice,
                     quint64 sendId, std::function<void(bool)> done);
    void answer(const core::Machine& machine, const Ask& ask, const Reached& route, int notice, quint64 sendId,
                const base::Result<core::Done>& result);
    void releaseFailed(const core::Machine& machine, const Ask& ask, const Reached& route, quint64 token, int notice,
                       quint64 sendId);
    void tellNotItsServer(const core::Machine& machine);
    int startWorking(const QString& text, const QString& sourceKey);
    void endWorking(int notice);
    void dropSource(const std::optional<QString>& sourceKey);
    void clearAllUnderWay();
    void askForSaved(core::WallSource* source, const QString& sourceKey);
    void menuForPicked();
    void severalChoice(const QString& row);
    void sendForm(const std::optional<Ask>& ask, const QString& problem);
    QString formTargetText() const;
    QVariantMap formMap(const QString& problem) const;
    bool runUnderWay();
    void startRun(bool yes, int paceSeconds, bool ticked);
    BulkRun::Ways waysOfARun();
    void runChanged();
    void runFinished();
    void wallChanged();
    const core::Machine* onWall(const QString& key) const;
    const core::Status* statusOf(const QString& key) const;
    bool tokenHolds(const QString& sourceKey, quint64 token) const;
    ControlForActions* control() const;
    core::MediaPlace* mediaPlaceOf(const QString& key) const;
    void followMedia();
    void leaveMedia(const std::optional<QString>& sourceKey);

    ActionsView& view;
    WallView& wall;
    WallMachines& machines;
    UnderWayTable& underWay;
    ControlForActions* control_ = nullptr;
    QPointer<QObject> controlOwner;
    Opener opener;

    QHash<QString, PerSource> sources;
    quint64 tokenCounter = 0;
    QHash<QString, QString> markedSource; // machine key to source key
    QHash<QString, QString> markedShared; // machine key to shared name
    QHash<int, QString> noticeSources;    // working notice to source key
    std::optional<Question> question;
    quint64 busySend = 0;
    quint64 sendCounter = 0;

    bool consoleAsking = false;
    QString consoleSource;
    bool viewAsking = false;

    QString menuMachine;
    QString menuSource;
    std::optional<QString> place;
    ActionMenu menu;
    QList<core::WakeTarget> wakeTargets;
    QSet<QString> picked;
    QSet<QString> pickedSources;

    Form form;
    std::optional<PendingRun> pendingRun;
    bool runShown = false;
    QHash<QString, Reached> runRoutes;
    std::optional<QString> runPlace;

    BulkRun bulk;

    // The machine the window's media box was opened for, as it was then.
    struct MediaOpened {
        QString key;
        QString address; // its host, a line feed, its own web page
        QString sourceKey;
        core::MediaPlace* place = nullptr;
    };
    std::optional<MediaOpened> mediaOpened;
};

// Whether a server account may act on its machines: an operator or admin that has enrolled.
bool rolePermitsActions(const core::Account& account);

} // namespace zorv::ui
