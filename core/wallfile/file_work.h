#pragma once

#include "base/result.h"
#include "core/wallfile/wall_file.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace zorv::core::exchange {

// The sealing every wall file of this program is written with: scrypt at n 131072, r 8, p 1,
// its block from the system.
Sealing standardSealing();

// Whether a job of any FileWork runs in the process just now.
bool workUnderWay();

// Opens, looks at and writes wall files on a worker thread of its own, since scrypt takes a
// noticeable time over its 128 MiB block and a plain file is parsed whole to be looked at, and
// hands the result back on the GUI thread to the object that asked while it still exists. One
// job runs at a time in the whole process: a second request meanwhile is answered "busy".
// Every answer comes on a later turn of the event loop. Ending a FileWork stops its job (a key
// derivation stops within one mixing step) and waits for it; nothing is answered after that.
// GUI thread only.
class FileWork : public QObject {
    Q_OBJECT
public:
    using Opened = std::function<void(base::Result<Content>)>;
    using Sealed = std::function<void(base::Result<Written>)>;
    using Looked = std::function<void(base::Result<bool>)>;

    explicit FileWork(QObject* parent = nullptr);
    FileWork(Sealing sealing, QObject* parent = nullptr);
    ~FileWork() override;

    // Opens the file's bytes with the passphrase (empty for none given). The bytes are read
    // where they lie, in the holder the asker shares with the job (see base::sharedWiped): a
    // plain file holds its passwords as they are, and whichever of the two lets go last zeroes
    // them.
    void open(std::shared_ptr<const QByteArray> file, const QString& passphrase, QObject* requester, Opened done);
    // Writes the content, sealed under the passphrase when it is not empty.
    void seal(const Content& content, const QString& passphrase, QObject* requester, Sealed done);
    // Looks at a chosen file's head: whether it is sealed, or the Error of readHead. A plain
    // file's head is the whole file, so it is read here rather than on the GUI thread; the
    // bytes are read where they lie, and the job's hold on them ends before the answer.
    void look(std::shared_ptr<const QByteArray> file, QObject* requester, Looked done);

private:
    template <typename T>
    void start(const QString& passphrase, QObject* requester, std::function<void(base::Result<T>)> done,
        std::function<base::Result<T>(std::optional<base::WipedBytes>&, std::stop_token)> job);
    template <typename T>
    void finish(base::Result<T> result);
    template <typename T>
    void post(QPointer<QObject> requester, std::function<void(base::Result<T>)> done, base::Error error);

    Sealing sealing;
    bool busy = false;
    std::shared_ptr<void> waiting; // the callback of the job under way
    QPointer<QObject> requester;
    std::jthread worker;
};

} // namespace zorv::core::exchange
