#pragma once

#include "base/result.h"
#include "core/store/read_ahead.h"
#include "core/wall/media_records.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {
class MediaPlace;
}

namespace zorv::ui {

// A byte count as a short text: "999 bytes", then kB, MB, GB and TB in steps of 1000, with one
// decimal below 10 ("1.5 GB", "650 MB").
QString sizeText(std::int64_t bytes);

// The view model of one window's virtual media box: the images of one machine at its media
// place (this PC's wall or a Zorv server), what is mounted, how a picked image would go in,
// and the questions put before every mount, unmount, deletion and upload. It never knows which
// kind of place it talks to: what it shows and allows follows from the place's answers.
// An answer is taken only while it belongs to what the box shows: every request carries the
// opening's number (and a listing its own), and the place's sign-in key must not have changed.
// GUI thread only; the image to upload is read ahead on a thread of its own.
class MediaView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool opened READ opened NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString where READ where NOTIFY changed)
    Q_PROPERTY(QString now READ now NOTIFY changed)
    Q_PROPERTY(QVariantList images READ images NOTIFY changed)
    Q_PROPERTY(QString nothing READ nothing NOTIFY changed)
    Q_PROPERTY(QVariantList drives READ drives NOTIFY changed)
    Q_PROPERTY(QString drive READ drive NOTIFY changed)
    Q_PROPERTY(QVariantList boots READ boots NOTIFY changed)
    Q_PROPERTY(QString boot READ boot NOTIFY changed)
    Q_PROPERTY(bool restart READ restart NOTIFY changed)
    Q_PROPERTY(bool restartEnabled READ restartEnabled NOTIFY changed)
    Q_PROPERTY(QString restartRefused READ restartRefused NOTIFY changed)
    Q_PROPERTY(bool canMount READ canMount NOTIFY changed)
    Q_PROPERTY(bool mountOffered READ mountOffered NOTIFY changed)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)
    Q_PROPERTY(bool canUpload READ canUpload NOTIFY changed)
    Q_PROPERTY(bool canUnmount READ canUnmount NOTIFY changed)
    Q_PROPERTY(QString said READ said NOTIFY changed)
    Q_PROPERTY(bool saidBad READ saidBad NOTIFY changed)
    Q_PROPERTY(bool working READ busy NOTIFY changed)
    Q_PROPERTY(QString waited READ waited NOTIFY changed)
    Q_PROPERTY(QString foot READ foot NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QVariantMap question READ question NOTIFY changed)

public:
    // The table of media changes under way, a machine's key to the change's title; one table
    // serves the boxes of every window.
    using UnderWay = QHash<QString, QString>;
    // What the box asks before a change.
    struct Asked {
        int type = 0; // 0 mount, 1 unmount, 2 delete, 3 upload
        QString title;
        QString text;
        QString yes;
        bool danger = true;
        QString machine; // the machine's name as the question names it
        QString listed;  // the listing token the question was asked about
        core::MediaMount mount{{}, {}, QStringLiteral("cd"), false, QStringLiteral("none"), false, {}};
        QString name; // the image's id (unmount, delete) or the file's name (upload)
    };

    MediaView();
    ~MediaView() override;

    // Opens the box on the machine at its place: the id the place knows it by, its name, its
    // key on the merged wall, the shared table of changes under way (may be null) and the
    // machine's key in it.
    void open(core::MediaPlace& place, const QString& machineId, const QString& machineName, const QString& machineKey,
              UnderWay* underWay, const QString& underWayKey);
    // Closes the box and forgets its place; a change under way is given up without its answer.
    void leave();
    // The machine is at another address now: closes an open box with a notice.
    void closeIfMoved();
    // The machine's name changed while it stayed where it was.
    void retitle(const QString& name);

    // Given by the window: chooses the image to upload (an empty path: cancelled).
    std::function<base::Result<QString>()> chooseFile;
    // Given by the window where it opens files its own way: the opener of a chosen path.
    std::function<core::ReadAhead::Opener(const QString&)> openerFor;

    bool opened() const { return opened_; }
    QString title() const;
    QString where() const { return where_; }
    QString now() const { return now_; }
    QVariantList images() const;
    QString nothing() const { return nothing_; }
    QVariantList drives() const;
    QString drive() const { return drive_; }
    QVariantList boots() const;
    QString boot() const { return boot_; }
    bool restart() const { return restart_; }
    bool restartEnabled() const;
    // Why the machine cannot be restarted with a mount, once its place has said that it
    // cannot (for a PiKVM whose board does not know whether the machine is on); else empty.
    QString restartRefused() const;
    bool canMount() const;
    // The Mount button answers a press: it mounts (canMount), or, while no image is picked
    // among those listed, says to pick one, or where none is listed, that there is none.
    bool mountOffered() const;
    bool canDelete() const;
    bool canUpload() const;
    bool canUnmount() const;
    QString said() const { return said_; }
    bool saidBad() const { return saidBad_; }
    QString waited() const { return waited_; }
    QString foot() const { return foot_; }
    bool busy() const { return running != 0 && runningRequest == request; }
    // An upload or a change of this box waits for its answer, whatever the box shows now.
    bool changing() const { return running != 0; }
    QVariantMap question() const;

    Q_INVOKABLE void close();
    Q_INVOKABLE void pick(const QString& id);
    Q_INVOKABLE void chooseDrive(const QString& value);
    Q_INVOKABLE void chooseBoot(const QString& value);
    Q_INVOKABLE void chooseRestart(bool restart);
    Q_INVOKABLE void mount();
    Q_INVOKABLE void unmount();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void upload();
    Q_INVOKABLE void answer(bool yes);

Q_SIGNALS:
    void changed();
    // An action's answer came for the machine of this key.
    void done(QString key);
    // A sentence for the window's notices; `good` false for bad news.
    void told(QString said, bool good);

private:
    using Outcome = std::function<void(base::Result<QString>)>;
    using Action = std::function<void(Outcome)>;
    struct LastResult {
        QString text;
        bool bad = false;
    };

    // Listing.
    void load(bool again);
    void takeList(base::Result<core::MediaList> result, bool again);
    void describePlace(const core::MediaList& list);
    QString explain(const core::MediaOffers& offers, const QString& servedFrom) const;
    QString describeMounted(const std::optional<core::MountedMedia>& mounted) const;
    void settle();
    const core::MediaImage* pickedImage() const;
    QByteArray currentKey() const;
    bool stillAsked(std::uint64_t number) const;
    bool closeIfSignedInAnew();
    void showWaited();
    bool placeLives() const;

    // Changes.
    void putQuestion(Asked asked);
    QString mountSentence(const core::MediaImage& image) const;
    void carry(const QString& title, const QString& working, Action action, bool noteTold);
    void takeOutcome(std::uint64_t number, std::uint64_t began, const QString& title, const QString& machine,
                     const QString& key, bool noteTold, base::Result<QString> result);
    base::Error asLostAnswer(base::Error error) const;
    void endRunning();

    // Uploads.
    void takeOpened(std::uint64_t opening, std::uint64_t began, const QString& name,
                    base::Result<std::unique_ptr<core::ReadAhead>> opened);
    void askToUpload(const QString& name, std::unique_ptr<core::ReadAhead> file);
    QString judgeUpload(const core::MediaList& list, const QString& name, std::int64_t size) const;
    void sendUpload(const Asked& asked, std::unique_ptr<core::ReadAhead> file, Outcome done);
    void carryUpload(const Asked& asked, std::unique_ptr<core::ReadAhead> file, Outcome done);
    void poll(const QString& name, std::uint64_t number, std::uint64_t began);

    core::MediaPlace* place = nullptr;
    QPointer<QObject> placeGuard;
    QByteArray openedKey;
    QString machineId;
    QString machineName;
    QString machineKey;
    UnderWay* underWay = nullptr;
    QString underWayKey;
    bool opened_ = false;
    std::uint64_t request = 0;
    std::uint64_t listing = 0;
    QTimer retryTimer;
    std::optional<core::MediaList> list;
    std::optional<QString> identity;
    bool moved = false;
    QString listed;
    QString picked;
    QString drive_ = QStringLiteral("cd");
    QString boot_ = QStringLiteral("none");
    bool restart_ = false;
    QString where_;
    QString now_;
    QString nothing_;
    QString foot_;
    QString said_;
    bool saidBad_ = false;
    QString waited_;
    std::optional<Asked> asked;
    std::uint64_t running = 0;
    std::uint64_t runningRequest = 0;
    std::uint64_t actionCount = 0;
    QString runningTitle;
    std::optional<LastResult> lastResult;
    UnderWay* runningTable = nullptr;
    QString runningKey;
    QElapsedTimer clock;
    QTimer waitTimer;
    std::function<void()> stopUpload;
    std::optional<std::uint64_t> stopUploadFor;
    QTimer pollTimer;
    std::unique_ptr<core::ReadAhead> file;
    std::uint64_t openings = 0;
    QString openingName;
    QTimer openingTimer;
};

} // namespace zorv::ui
