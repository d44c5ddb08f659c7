#pragma once

#include "ui/details/details_texts.h"

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zorv::base {
struct Error;
}

namespace zorv::core {
class ScreenWatch;
class ServerClient;
struct DeviceActivity;
struct HistorySamples;
struct HistorySummary;
} // namespace zorv::core

namespace zorv::ui {

// The details of the machine a window shows large: for a machine of a Zorv server its history
// summary, sensor graphs and (for administrators) activity, asked of the server while the
// details panel is open and asked again every minute; for a machine of this PC the screen
// alerts that this PC's screen watch kept. Either kind of alert can open its picture.
//
// Every answer carries the generation it was asked under and counts only while that is still
// current, so nothing is cancelled to keep stale answers out. GUI thread only; alert pictures
// are decoded on the global thread pool.
class DetailsView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool opened READ opened WRITE setOpened NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool administrator READ administrator NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool own READ own NOTIFY changed)
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY changed)
    Q_PROPERTY(QVariantList graphs READ graphs NOTIFY changed)
    Q_PROPERTY(QVariantList activity READ activity NOTIFY changed)
    Q_PROPERTY(QString historyProblem READ historyProblem NOTIFY changed)
    Q_PROPERTY(QString graphProblem READ graphProblem NOTIFY changed)
    Q_PROPERTY(QString activityProblem READ activityProblem NOTIFY changed)
    Q_PROPERTY(QString graphNote READ graphNote NOTIFY changed)
    Q_PROPERTY(QString activityNote READ activityNote NOTIFY changed)
    Q_PROPERTY(QVariantMap picture READ picture NOTIFY pictureChanged)
    Q_PROPERTY(QImage pictureImage READ pictureImage NOTIFY pictureChanged)

public:
    explicit DetailsView(QObject* parent = nullptr);
    ~DetailsView() override;

    // A machine of a server (client null: nothing). The session key tells one sign-in of the
    // window's source from another; the view itself also notes a digest of the client's
    // address and session, so a new sign-in on the same client makes older answers stale.
    void showFor(core::ServerClient* client, const QString& machine, const QString& sessionKey, bool administrator,
                 bool hasMachine);
    // A machine of this PC, whose alerts this PC's screen watch keeps (watch null: nothing);
    // `watchable`: its screen is watched (a Redfish server's or a Proxmox guest's is not).
    void useScreenWatch(core::ScreenWatch* watch, const QString& machine, bool watchable = true);

    bool opened() const { return isOpen; }
    // The console opens and closes its details panel; each change forgets what was shown.
    void setOpened(bool opened);

    bool available() const;
    bool administrator() const { return adminFlag && available(); }
    bool busy() const { return isOpen && available() && (pending != 0 || again); }
    bool own() const;

    QVariantMap summary() const { return shownSummary; }
    QVariantList graphs() const { return shownGraphs; }
    QVariantList activity() const { return shownActivity; }
    QString historyProblem() const { return historyTrouble; }
    QString graphProblem() const { return graphTrouble; }
    QString activityProblem() const { return activityTrouble; }
    QString graphNote() const { return graphRemark; }
    QString activityNote() const { return activityRemark; }
    QVariantMap picture() const { return pictureState; }
    QImage pictureImage() const { return shownPicture; }

    // Asks afresh (server: one fetch at a time, a refresh asked during one runs once after it;
    // this PC: the alert list is read again at once).
    Q_INVOKABLE void refresh();
    // Opens the picture of the activity entry at that row, when it has one.
    Q_INVOKABLE void showPicture(int row);
    Q_INVOKABLE void closePicture();

    // Milliseconds until the next refresh by itself, or -1 when none is due.
    int nextRefreshIn() const;

Q_SIGNALS:
    void changed();
    void pictureChanged();

private:
    void switchTo();
    void clear();
    void closeThePicture();
    void watchTheScreenWatch(core::ScreenWatch* watch);
    void rebuildOwnAlerts();
    void startFetch();
    bool current(quint64 number) const;
    void refusedWith(const base::Error& error);
    void tookSummary(quint64 number, const core::HistorySummary* summary, const base::Error* error);
    void tookSamples(quint64 number, const core::HistorySamples* samples, const base::Error* error);
    void tookActivity(quint64 number, const core::DeviceActivity* activity, const base::Error* error);
    void endPart(quint64 number);
    void clientWentDuring(quint64 number);
    void pictureCame(quint64 number, std::optional<QByteArray> bytes, const base::Error* error);
    void pictureDecoded(quint64 number, const QImage& image);
    void takeActivity(const ActivityShown& shown);

    QPointer<core::ServerClient> client;
    QPointer<core::ScreenWatch> screenWatch;
    QMetaObject::Connection alertedLink;
    QMetaObject::Connection readBackLink;
    QString machineId;
    QString sessionKey;
    QByteArray clientDigest;
    bool adminFlag = false;
    bool hasMachine = false;
    bool watchable = true;
    bool isOpen = false;
    bool again = false;
    bool retrySoon = false;
    int pending = 0;
    unsigned failures = 0;
    quint64 generation = 0;
    quint64 fetchNumber = 0;
    QTimer refreshTimer;
    QMetaObject::Connection clientGoneLink;
    QVariantMap shownSummary;
    QVariantList shownGraphs;
    QVariantList shownActivity;
    QString historyTrouble;
    QString graphTrouble;
    QString activityTrouble;
    QString graphRemark;
    QString activityRemark;
    QList<PictureReference> pictures;
    QVariantMap pictureState;
    QImage shownPicture;
    quint64 pictureNumber = 0;
};

} // namespace zorv::ui
