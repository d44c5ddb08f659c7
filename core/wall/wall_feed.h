#pragma once

#include "base/result.h"
#include "core/wall/wall_records.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>


namespace zorv::core {

class WallSource;

// Keeps the wall views supplied from one wall source, this PC's or a server's: it polls the
// wall and the statuses, and asks pictures of the machines the windows show at a pace set by
// the wall, the user's chosen pace and the machines followed closely. The few failures that
// end a server session (signed out, a refused certificate, another program version) stop it
// and are told by a signal of their own. GUI thread only; every answer of the source that comes
// after stop() or a new start() is dropped unheard.
class WallFeed : public QObject {
    Q_OBJECT
public:
    // Steady milliseconds; tests hand in their own.
    using Clock = std::function<qint64()>;

    // The source outlives the feed. statusMs: the status poll's period.
    WallFeed(WallSource& source, int statusMs, QObject* parent = nullptr);
    ~WallFeed() override;

    void useClock(Clock clock);

    // Begin following: ask the wall and the statuses, then poll the statuses.
    void start();
    // End following; what came so far stays readable.
    void stop();
    // Ask the wall and the statuses now (the wall once more after one under way).
    void askBoth();
    // Ask the statuses now, or once more after the ask under way.
    void askStatusNow();
    // Ask the statuses four more times over the next ten seconds.
    void retrySoon();

    // The machines whose pictures are wanted, each with the width to ask at.
    void setShown(QHash<QString, int> shown);
    // The machines shown large, whose pictures come at least four times a second.
    void setClose(QSet<QString> close);
    // The user's pace in ms: none follows the wall's interval, 0 asks one picture per machine.
    void setPace(std::optional<int> pace);
    // Every shown machine gets a picture again, even at pace 0.
    void askPicturesAnew();
    // The order the source kept after the views saved one.
    void takeOrder(const QList<QString>& ids);

    // The age in whole seconds of the machine's still picture now; none after a fresh one.
    std::optional<int> pictureAge(const QString& id) const;
    bool hasStill(const QString& id) const;
    // The wall's picture interval in whole ms.
    int pictureEvery() const;

    const QList<Machine>& machines() const { return machineList; }
    const QHash<QString, Status>& statuses() const { return statusList; }
    int live() const { return liveNumber; }
    bool inContact() const { return contact; }
    bool following() const { return isFollowing; }

Q_SIGNALS:
    // A wall came, or takeOrder() changed the order.
    void wallChanged();
    void statusChanged();
    // Every status answer that did not end the session: true on success.
    void statusObserved(bool inContact);
    void pictureCame(QString machine, QByteArray picture, bool signal);
    void pictureFailed(QString machine, QString code, QString message);
    void contactChanged();
    void signedOut();
    void certificateRefused();
    void otherVersion(QString sentence);

private:
    friend struct WallFeedProbe; // the tests' hand on the timers
    struct Still {
        std::optional<int> age;
        qint64 cameAt = 0;
    };

    template <typename T, typename Step>
    std::function<void(base::Result<T>)> whileAsking(Step step);
    qint64 now() const;
    void askWall();
    void askStatus();
    void pictureRound();
    void sendPictures();
    int pictureInterval() const;
    double intervalFor(const QString& id) const;
    double paceOrInterval() const;
    void takePicture(const QString& id, qint64 asked, base::Result<Snapshot> result);
    bool heedRefusal(const base::Error& error);
    void retryTick();
    void loseContact();
    void restartPictures();

    WallSource& source;
    bool isFollowing = false;
    quint64 generation = 0;
    bool contact = true;
    bool wallAsking = false;
    bool wallAgain = false;
    bool statusAsking = false;
    bool statusAgain = false;
    QList<Machine> machineList;
    QHash<QString, Status> statusList;
    QHash<QString, int> shown;
    QSet<QString> inFlight;
    QStringList queue;
    QHash<QString, qint64> due;
    QElapsedTimer clock;
    Clock ownClock;
    QSet<QString> seen;
    QHash<QString, Still> stills;
    double interval = 1.0;
    int liveNumber = 0;
    std::optional<int> pace;
    QSet<QString> close;
    QTimer statusTimer;
    QTimer pictureTimer;
    int retriesLeft = 0;
    QTimer retryTimer;
};

} // namespace zorv::core
