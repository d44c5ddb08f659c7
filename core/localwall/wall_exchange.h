#pragma once

#include "base/result.h"
#include "base/wiped_bytes.h"
#include "core/localwall/device_index.h"
#include "core/store/own_kvm.h"
#include "core/wallfile/file_work.h"
#include "core/wallfile/wall_file.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorv::core {

class LocalWall;

// One window's road between this PC's wall and wall files: it writes the chosen parts of the
// wall into a file, lays a read file out against the wall (each entry with whether it can be
// taken and why not) and keeps what can be taken for a while, and takes the ticked entries
// onto the wall. Sealing, opening and the look at a chosen file run off the GUI thread through
// its FileWork; everything else runs on the GUI thread.
class WallExchange : public QObject {
    Q_OBJECT
public:
    // Places of laid-out entries: devices 1 to 2000, saved actions from 2001, the wall settings.
    static constexpr std::int64_t firstActionPlace = 2001;
    static constexpr std::int64_t settingsPlace = 2501;

    struct Parts {
        bool devices = true;
        bool actions = true;
        bool settings = true;
    };

    // One laid-out entry of a file.
    struct Entry {
        int kind = 0; // 0 a device, 1 a saved action, 2 the wall settings
        std::int64_t place = 0;
        QString title;
        QString address;        // as it would be kept; empty when it is not one that is kept
        bool xnName = false;
        int addressKind = 0;    // 0 ordinary, 1 this PC itself, 2 link-local
        bool inTheClear = false;
        int trust = 0;          // 0 no TLS, 1 by the certificate the file names, 2 on the system's word
        QString fingerprint;    // with trust 1: the certificate's SHA-256 as colon-separated hex
        bool certificateToReview = false;
        bool hasPassword = false;
        bool canBeTaken = false;
        QString code;
        bool saysSame = false;
        QString verdict;
        QStringList notes;
        bool preTicked = true;
        bool hasText = false;
    };

    struct LaidOut {
        std::uint64_t id = 0;
        QList<Entry> devices;
        QList<Entry> others;
        QStringList notes;
    };

    struct Outcome {
        std::int64_t place = 0;
        base::Result<QString> result;
    };

    // What a laying out keeps to be taken; secrets only in wiped buffers (UTF-16 units).
    struct KvmToTake {
        std::int64_t place = 0;
        OwnKvm record;
        base::WipedBytes password;
        QString certificatePem;
    };
    struct ActionToTake {
        std::int64_t place = 0;
        QString name;
        bool isText = false;
        QString keys;
        bool enter = false;
        bool danger = false;
        base::WipedBytes text;
    };
    struct Kept {
        std::uint64_t id = 0;
        std::vector<KvmToTake> devices;
        QHash<std::int64_t, std::pair<QString, QString>> refusals; // code and verdict
        std::vector<ActionToTake> actions;
        std::optional<exchange::WallSettings> settings;
    };

    // What a laying out reads of this PC.
    struct WallNow {
        QList<OwnKvm> kvms;
        QList<OwnKvm> keptFromOtherVersions;
        std::function<bool(const QString&)> hasActionName;
        int savedActions = 0;
    };

    WallExchange(LocalWall& wall, exchange::Sealing sealing, QObject* parent = nullptr);
    ~WallExchange() override;

    // Writes the chosen parts, sealed under a non-empty passphrase (with the devices'
    // passwords and saved texts), plain otherwise. done is called later on the GUI thread,
    // only while asker exists.
    void writeParts(Parts parts, const QString& passphrase, QObject* asker,
        std::function<void(base::Result<exchange::Written>)> done);

    // Whether a chosen file is sealed, or why it cannot be read, told later on the GUI thread
    // only while asker exists; the file is looked at off the GUI thread.
    void lookAt(std::shared_ptr<const QByteArray> file, QObject* asker, std::function<void(base::Result<bool>)> done);
    // Opens the file and lays it out against this PC's wall; what can be taken is kept for
    // keptFor() milliseconds.
    // The file's bytes are shared with the work, as FileWork::open takes them.
    void layOut(std::shared_ptr<const QByteArray> file, const QString& passphrase, QObject* asker,
        std::function<void(base::Result<LaidOut>)> done);
    // Lets go of whatever is laid out or being laid out.
    void drop();
    // Takes the entries at those places of the laid-out file id; one outcome per distinct
    // place, in ascending order. Ends the laid-out file.
    QList<Outcome> take(std::uint64_t id, QList<std::int64_t> places);
    // The text of a laid-out saved text action; empty when there is none.
    QString actionText(std::uint64_t id, std::int64_t place) const;
    int keptFor() const { return keepMs; }

    // Laying a content out against the wall as it is now: the answer and what it keeps.
    static std::pair<LaidOut, Kept> judge(const exchange::Content& content, const WallNow& now);

Q_SIGNALS:
    // The keep time of a laid-out file ran out and what it kept was let go.
    void keptNoLonger();

private:
    void keepTimeOver();

    LocalWall& wall;
    std::optional<Kept> kept;
    std::uint64_t generation = 0;
    int keepMs = 600000;
    QTimer keepTimer;
    exchange::FileWork fileWork;
};

} // namespace zorv::core
