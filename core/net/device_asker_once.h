#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QPointer>

namespace zorv::core::detail {

// The body of one request as the network stack reads it (an empty one for GET and DELETE).
// It can be read once and never rewound: when a kept-alive connection breaks under a
// request, the stack asks to rewind the body to send the request again, is refused, and
// ends the reply with an error instead, so no request ever reaches the device twice.
//
// Holds either a copy of the body bytes, wiped before they are freed, or reads on from a
// caller's device (not owned) from where that device stands.
class SentOnce : public QIODevice {
public:
    SentOnce(const QByteArray& body, QObject* parent);
    SentOnce(QIODevice* source, QObject* parent);
    ~SentOnce() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return total; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;
    bool seek(qint64 position) override;
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 most) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes;
    QPointer<QIODevice> source;
    qint64 total = 0;
    qint64 given = 0; // bytes handed out so far
};

} // namespace zorv::core::detail
