#include "core/net/wiped_asker.h"

#include "base/wipe.h"
#include "core/net/answer_soon.h"
#include "core/net/http_post_line.h"

#include <QtCore/QBuffer>
#include <QtCore/QPointer>

#include <algorithm>
#include <climits>

namespace zorv::core {

// A request until its answer: the credential in a block of its own, zeroed when it is done.
struct WipedAsker::Request {
    DeviceAsker::Ask ask;
    QByteArray credential;
    Answer answer;
    qint64 since = 0;   // on the asker's clock
    bool again = false; // sent once more after a kept connection lost it
    ~Request() { base::wipe(credential); }
};

struct WipedAsker::Line {
    std::unique_ptr<HttpPostLine> post;
    std::unique_ptr<QBuffer> body;
    bool busy = false;
    bool used = false; // it carried a request before the one under way
    qint64 idleSince = 0; // on the asker's clock, since its last answer
    // Goes on a later turn: it may be in the middle of telling its answer.
    ~Line()
    {
        if (post)
            post.release()->deleteLater();
    }
};

WipedAsker::WipedAsker(const DeviceAsker::Where& where, const DeviceAsker::Paces& paces, const DeviceAsker::Way& way,
                       int mostLines, QObject* parent)
    : QObject(parent), where(where), paces(paces), way(way), mostLines(std::max(mostLines, 1))
{
    started.start();
    clock = [this] { return started.elapsed(); };
}

WipedAsker::~WipedAsker()
{
    // The lines go on a later turn, and their answers reach nothing of this.
    lines.clear();
}

void WipedAsker::send(const DeviceAsker::Ask& ask, const QByteArray& credential, Answer answer)
{
    if (ask.device || ask.unbounded) {
        answerSoon(this, [answer = std::move(answer)] { answer(DeviceAsker::invalidError(), false); });
        return;
    }
    auto request = std::make_shared<Request>();
    request->ask = ask;
    request->credential = QByteArray(credential.constData(), credential.size());
    request->answer = std::move(answer);
    request->since = clock();
    waiting.push_back(std::move(request));
    pump();
}

void WipedAsker::pump()
{
    while (!waiting.empty()) {
        const qint64 now = clock();
        const auto usable = [now](const std::unique_ptr<Line>& line) {
            return !line->busy && line->post->keptOpen() && now - line->idleSince < reuseWithin;
        };
        auto free = std::find_if(lines.begin(), lines.end(), usable);
        Line* line = free != lines.end() ? free->get() : nullptr;
        if (!line) {
            // A connection the device closed between two requests, or that stood idle too
            // long, is let go.
            std::erase_if(lines, [&](const std::unique_ptr<Line>& kept) { return !kept->busy && !usable(kept); });
            if (int(lines.size()) >= mostLines)
                return;
            line = &newLine();
        }
        std::shared_ptr<Request> request = std::move(waiting.front());
        waiting.pop_front();
        start(*line, std::move(request));
    }
}

WipedAsker::Line& WipedAsker::newLine()
{
    auto line = std::make_unique<Line>();
    line->post = std::make_unique<HttpPostLine>(
        where, HttpPostLine::Paces{paces.reach, std::max(paces.transfer, 1), INT_MAX}, way);
    connect(line->post.get(), &HttpPostLine::showedItsCertificate, this, &WipedAsker::showedItsCertificate);
    lines.push_back(std::move(line));
    return *lines.back();
}

void WipedAsker::start(Line& line, std::shared_ptr<Request> request)
{
    const DeviceAsker::Ask& ask = request->ask;
    HttpPostLine::Post post;
    post.verb = ask.verb;
    post.path = ask.path;
    post.query = ask.query;
    post.type = ask.type;
    post.limit = ask.limit;
    post.headers = ask.headers;
    post.keep = true;
    post.headLentWhole = true;
    post.wantAsSent = ask.wantAsSent;
    post.quiet = ask.timeout > 0 ? ask.timeout : paces.transfer;
    const qint64 total = ask.total > 0 ? ask.total : qint64(paces.reach) + paces.wait + post.quiet;
    // Time spent waiting for a free connection counts against the give-up clock, unless the
    // request is patient.
    const qint64 waited = ask.patient ? 0 : clock() - request->since;
    post.total = int(std::clamp<qint64>(total - waited, 1, INT_MAX));
    if (ask.verb != "GET" && ask.verb != "DELETE") {
        line.body = std::make_unique<QBuffer>();
        line.body->setData(ask.body);
        line.body->open(QIODevice::ReadOnly);
        post.body = line.body.get();
    }
    line.busy = true;
    HttpPostLine* carrier = line.post.get();
    carrier->send(post, request->credential,
                  [self = QPointer<WipedAsker>(this), carrier, request](base::Result<DeviceAsker::Reply> reply) {
                      if (self)
                          self->answered(carrier, request, std::move(reply));
                  });
}

void WipedAsker::answered(HttpPostLine* post, const std::shared_ptr<Request>& request,
                          base::Result<DeviceAsker::Reply> reply)
{
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [post](const std::unique_ptr<Line>& line) { return line->post.get() == post; });
    if (found == lines.end())
        return;
    Line& line = **found;
    const bool statusCame = reply.ok() || post->answerStatus() != 0;
    if (!reply && (reply.error().is("cert_mismatch") || reply.error().is("cert_invalid")) && !post->refusedDigest().isEmpty())
        refused = post->refusedDigest();
    const bool wasKept = line.used;
    line.busy = false;
    line.used = true;
    line.idleSince = clock();
    line.body.reset(); // the line let go of it with its answer
    // The device may close a kept connection as a request goes out on it: a GET that heard
    // nothing goes once more, the connection let go.
    const bool lost = !reply && !statusCame && !request->again
        && (reply.error().is("line_made_anew") // nothing was sent
            || (wasKept && reply.error().is("dropped") && request->ask.verb == "GET"));
    if (!post->keptOpen())
        lines.erase(found); // post goes on a later turn
    if (lost) {
        request->again = true;
        waiting.push_front(request);
        pump();
        return;
    }
    Answer told = std::move(request->answer);
    base::wipe(request->credential);
    // The answer may end the asker's owner, and the asker with it.
    const QPointer<WipedAsker> self(this);
    told(std::move(reply), statusCame);
    if (self)
        pump();
}

} // namespace zorv::core
