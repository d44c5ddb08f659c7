#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class QNetworkReply;

namespace zorv::core {

// How every asker of this program takes a bounded answer: out of the reply as it comes, counted
// against the answer's limit, and let go (the reply aborted) as soon as the count passes it.
//
// The network stack reads a reply's answer on a thread of its own and holds no more of it ahead
// of the program than the reply's read buffer, but only once that thread has heard of the buffer,
// and it hears of one only after it began the request. A GET begins inside the manager's get(),
// before the reply it answers can be given a buffer; a request with a body begins on the next
// event-loop turn, and a buffer given before that never reaches the reading thread. Until it
// does, that thread reads whatever the device sends (to the device's end, while the program's own
// thread is held up elsewhere).

// Runs `start`, which starts one request on a network access manager of the calling thread and
// answers its reply, and holds the reply to a read buffer of `window` bytes as holdReadAhead does.
// On the application's thread the network thread is also handed that buffer as it begins a
// request that `start` began (a GET inside `start`, a request with a body on the reply's next
// turn), before it can read a byte of the answer, however long the calling thread is held up
// meanwhile.
QNetworkReply* startWithin(qint64 window, const std::function<QNetworkReply*()>& start);

// Gives the reply a read buffer of `window` bytes, once now and once more when its request has
// surely started (the next turn: a request with a body is started by a call queued before this
// one, so its stack hears of the buffer before it can read an answer).
void holdReadAhead(QNetworkReply* reply, qint64 window);

// Takes what the reply holds into `taken`. False when `taken` would grow past `limit`: `taken` is
// then left as it was, and the caller marks the reply and aborts it (the abort tells of the end
// at once, so the mark comes first) unless it has finished. Call it on every
// readyRead and once more when the reply finishes, before the answer is believed: an answer
// whose last bytes came with its end was never counted on a readyRead.
bool takeWithin(QNetworkReply* reply, QByteArray& taken, qint64 limit);

} // namespace zorv::core
