#pragma once

#include "base/result.h"

#include <QIODevice>

#include <functional>
#include <memory>

namespace zorv::core {

// A random-access device over a file that a thread of its own reads ahead of the consumer
// into memory, so that the consumer (a network upload on the GUI thread) never waits for
// a slow disk or share. Nothing can be written. A failure of the reading stays: the bytes
// read before it are still given out, then read() answers -1 and problem() says why.
// Threads: the reader is used on its own thread (readyRead and readChannelFinished come
// there); problem() may be asked anywhere; the device read from belongs to the reading
// thread, which deletes it.
class ReadAhead : public QIODevice {
    Q_OBJECT

public:
    using Device = std::unique_ptr<QIODevice>;
    // Called once, on the reading thread: opens the device to read.
    using Opener = std::function<base::Result<Device>()>;
    // Called on the main thread with the reader, or with the "unreadable" Error.
    using Answer = std::function<void(base::Result<std::unique_ptr<ReadAhead>>)>;
    struct Shared;

    // An opener of the file at the path that fails every read once the file's size or
    // last-modification time differs from when it was opened ("unreadable" when it does
    // not open, with the file's own text).
    static Opener unchangedFileAt(const QString& path);

    // Returns at once. A new thread runs the opener, then reads ahead; the answer comes on
    // the application's main thread, and only while the context still exists. At most
    // `ahead` bytes (at least 262144) wait in memory.
    static void open(Opener opener, QObject* context, Answer answer, qint64 ahead);

    // A reader over an open, readable, random-access device of known size that has no
    // parent, starting at its current position; null otherwise, and the device is then
    // deleted. The device moves to the new reading thread, which deletes it at the end.
    static std::unique_ptr<ReadAhead> over(Device device, qint64 ahead);

    // The reading thread ends on its own once its current read returns, and the hashing
    // thread once its current piece is hashed.
    ~ReadAhead() override;

    // Why the reading stopped; empty while all is well. Any thread.
    QString problem() const;

    // A thread beside the reading thread passes what is read through SHA-256, from where the
    // reading began or was last sent by seek(), so that neither the reading nor the consumer
    // waits for it. Whether that run began at the position; and the digest (32 bytes) of the
    // bytes from the position to the end once the run that began there has read them all,
    // otherwise empty (the little still being hashed then is waited for). Any thread.
    bool hashesFrom(qint64 position) const;
    QByteArray digestFrom(qint64 position) const;

    bool isSequential() const override;
    qint64 size() const override;
    // Drops what was read ahead and has the reading thread go on from the position.
    bool seek(qint64 position) override;

protected:
    // Copies from memory only; answers 0 when nothing has come yet (readyRead follows).
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    ReadAhead(std::shared_ptr<Shared> shared, qint64 length, qint64 position);
    // On this object's thread, when the reading thread has something for a consumer that
    // found nothing to read.
    void takeNotice();

    friend struct ReadAheadNotice;

    std::shared_ptr<Shared> shared;
    qint64 length;
};

} // namespace zorv::core
