#pragma once

#include <QIODevice>

#include <memory>

namespace zorv::platform {
class Sha256Stream;
}

namespace zorv::core {

class ReadAhead;

// The body of an image upload: reads the image's source (as a rule a ReadAhead) from where
// it stood when this was made, passes every byte through SHA-256 on the way, and tells the
// digest once every byte up to the end went through. A ReadAhead that hashes from that place
// on its own reading thread is left to do so, off the thread the network stack reads on. Nothing can be written; it can only be
// rewound to its start. Unbuffered: bytes go straight from the source to the reader.
// Used on one thread, the upload's (the GUI thread); no lock of its own.
class CarriedImage : public QIODevice {
    Q_OBJECT

public:
    explicit CarriedImage(std::unique_ptr<QIODevice> source);
    ~CarriedImage() override;

    // The lower-case hex SHA-256 of the bytes from the start to the end, once all of them
    // were read since the last rewind; otherwise empty.
    QString digest() const;
    // Why the source failed: the ReadAhead's own reason, or the source's error text; empty
    // while nothing failed.
    QString problem() const;

    bool isSequential() const override;
    // The source's size less the start.
    qint64 size() const override;
    // Only back to the start (0).
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::unique_ptr<QIODevice> source;
    qint64 start = 0;
    std::unique_ptr<platform::Sha256Stream> hash; // the system's SHA-256: Qt's own is far slower
    const ReadAhead* hashingAhead = nullptr;       // the source, when it hashes for this
    qint64 passed = 0; // bytes that went through since the start or the last rewind
    QString failure;
};

} // namespace zorv::core
