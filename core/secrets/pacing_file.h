#pragma once

#include "base/result.h"
#include "core/secrets/secret_key.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zorv::core {

class SecretStore;
class SignInPacing;

// Keeps the sign-in pacing's counts across runs in ".sign-ins", sealed with AES-256-GCM under
// a key that only the secret store holds. Read once at start; written a second after the
// counts change, on Qt's global thread pool; written once more when the object ends. A file
// that does not open is moved aside, never written over. Every failure is a warning in the
// message log; the counts always stay in memory. GUI thread, except the pool's writes.
class PacingFile : public QObject {
public:
    struct Timing {
        int delay = 1000;              // from the first change to the write, ms
        std::function<qint64()> clock; // the wall clock, ms since 1970; empty = the system's
        qint64 longestWait = 3600000;  // the longest wait taken back from the file
    };

    // One target as the file holds it; until is wall-clock time.
    struct Entry {
        QByteArray digest;
        QString road;
        QString address;
        QString user;
        qint32 noes = 0;
        qint32 silent = 0;
        qint64 until = 0;
    };

    // One write under way, shared by this object and the pool job; done is set under lock.
    struct Writing {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };

    PacingFile(SignInPacing& pacing, const QString& path, SecretStore& secrets, QObject* parent = nullptr);
    PacingFile(SignInPacing& pacing, const QString& path, SecretStore& secrets, Timing timing,
               QObject* parent = nullptr);
    // Waits up to 5 s for a write under way, then writes a change still pending.
    ~PacingFile() override;

    // Gets or makes the key, reads the file into the pacing and starts writing behind changes.
    void read();

    // The inner text's rules, all or nothing: the entries, or nothing when one breaks a rule.
    static std::optional<QList<Entry>> entriesOf(QByteArrayView inner);

    // The file's outer layer: the nonce and the sealed inner text of a file of version 1.
    struct Sealed {
        QByteArray nonce;
        QByteArray sealed;
    };
    // Those, or why the file is set aside ("it is damaged", "it is of another version").
    static base::Result<Sealed> sealedOf(const QByteArray& bytes);

private:
    void writeNow();
    void written();
    void setAside(const QString& reason);
    QList<Entry> snapshot() const;
    qint64 wallNow() const;
    static void writeFile(const QString& path, const QList<Entry>& entries, const SecretKey& key);

    SignInPacing& pacing;
    QString path;
    SecretStore& secrets;
    Timing timing;
    std::optional<SecretKey> key;
    QTimer timer;
    std::shared_ptr<Writing> writing;
    bool busy = false;
    bool again = false;
};

} // namespace zorv::core
