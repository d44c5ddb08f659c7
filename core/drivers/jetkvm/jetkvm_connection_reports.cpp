// HID reports as JSON-RPC calls: the report queue of the live viewers, merged where the JetKVM
// ends up in the same state, sent one call at a time; what each call leaves pressed is kept
// until its answer, so that a press whose call failed or was answered late is released.
#include "core/drivers/jetkvm/jetkvm_connection.h"

#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/jetkvm/jetkvm_wire.h"
#include "core/rtc/rtc_offer.h"

#include <QJsonArray>

#include <algorithm>

namespace zorv::core {

namespace {

constexpr int rpcChannel = 0;
constexpr int mostLateReleases = 32;

// One report that stands for both, or none.
std::optional<JetKvmConnection::Report> mergeReports(const JetKvmConnection::Report& queued,
                                                     const JetKvmConnection::Report& next)
{
    if (queued.kind != next.kind || queued.buttons != next.buttons)
        return std::nullopt;
    if (queued.kind == 1)
        return next;
    if (queued.kind != 2 && queued.kind != 3)
        return std::nullopt;
    const int x = queued.x + next.x;
    const int y = queued.y + next.y;
    if (x < -127 || x > 127 || y < -127 || y > 127)
        return std::nullopt;
    JetKvmConnection::Report merged = next;
    merged.x = x;
    merged.y = y;
    return merged;
}

bool sameReport(const JetKvmConnection::Report& a, const JetKvmConnection::Report& b)
{
    return a.kind == b.kind && a.modifier == b.modifier && a.keys == b.keys && a.x == b.x && a.y == b.y
        && a.buttons == b.buttons;
}

// What the report leaves pressed on the JetKVM: the report itself, or none.
std::optional<JetKvmConnection::Report> heldCopy(const JetKvmConnection::Report& report)
{
    const bool holds = report.kind == 0 ? report.modifier != 0 || !report.keys.isEmpty()
                                        : (report.kind == 1 || report.kind == 2) && report.buttons != 0;
    return holds ? std::optional<JetKvmConnection::Report>(report) : std::nullopt;
}

int intOf(const QJsonObject& params, const char* name)
{
    return params.value(QLatin1String(name)).toInt();
}

} // namespace

std::pair<QString, QJsonObject> JetKvmConnection::callOf(const Report& report)
{
    switch (report.kind) {
    case 0: {
        QJsonArray keys;
        for (int key : report.keys.first(std::min<qsizetype>(report.keys.size(), 6)))
            keys.append(key & 0xff);
        return {QStringLiteral("keyboardReport"), QJsonObject{{"modifier", report.modifier & 0xff}, {"keys", keys}}};
    }
    case 1:
        return {QStringLiteral("absMouseReport"), QJsonObject{{"x", std::clamp(report.x, 0, 32767)},
                                                              {"y", std::clamp(report.y, 0, 32767)},
                                                              {"buttons", report.buttons & 0xff}}};
    case 2:
        return {QStringLiteral("relMouseReport"), QJsonObject{{"dx", std::clamp(report.x, -127, 127)},
                                                              {"dy", std::clamp(report.y, -127, 127)},
                                                              {"buttons", report.buttons & 0xff}}};
    default:
        return {QStringLiteral("wheelReport"), QJsonObject{{"wheelY", std::clamp(report.y, -127, 127)},
                                                           {"wheelX", std::clamp(report.x, -127, 127)}}};
    }
}

void JetKvmConnection::queueReport(const QueuedReport& entry)
{
    const int kind = entry.report.kind;
    if (entry.mayMerge) {
        for (auto queued = reportQueue.rbegin(); queued != reportQueue.rend(); ++queued) {
            if (!queued->mayMerge || queued->grant != entry.grant || queued->releasing != entry.releasing)
                break;
            if (queued->report.kind == kind) {
                if (std::optional<Report> merged = mergeReports(queued->report, entry.report)) {
                    queued->report = *merged;
                    return;
                }
                break;
            }
            // Only a turn of the wheel and another kind pass each other.
            if (queued->report.kind != 3 && kind != 3)
                break;
        }
    }
    if (kind == 0 || kind == 1 || (kind == 2 && entry.report.x == 0 && entry.report.y == 0)) {
        const auto last = std::find_if(reportQueue.rbegin(), reportQueue.rend(),
                                       [kind](const QueuedReport& queued) { return queued.report.kind == kind; });
        if (last != reportQueue.rend() && sameReport(last->report, entry.report) && last->grant == entry.grant
            && last->releasing == entry.releasing)
            return;
    }
    if (reportQueue.size() >= size_t(std::max(1, paces.queueLimit))) {
        makeAnew(QStringLiteral("it was not keeping up with keys and the mouse"));
        return;
    }
    reportQueue.push_back(entry);
}

void JetKvmConnection::sayInTurn()
{
    while (!reportInFlight && !reportQueue.empty()) {
        if (!canCarryInput())
            return;
        if (taken) {
            reportQueue.clear();
            return;
        }
        QueuedReport entry = reportQueue.front();
        reportQueue.pop_front();
        if (entry.releasing && entry.report.kind == 1) {
            if (!pointerSent || absButtons == 0)
                continue;
            entry.report.x = lastX;
            entry.report.y = lastY;
        }
        reportInFlight = true;
        const auto [method, params] = callOf(entry.report);
        callReport(method, params, paces.reportAnswerLimit, heldCopy(entry.report),
                   [self = QPointer<JetKvmConnection>(this)](base::Result<json::Value> got) {
                       if (!self)
                           return;
                       self->reportInFlight = false;
                       if (!got.ok() && (got.error().is("timeout") || got.error().is("dropped"))) {
                           self->reportQueue.clear();
                           if (got.error().is("timeout"))
                               self->makeAnew(QStringLiteral("it stopped answering keys and the mouse"));
                           return;
                       }
                       self->sayInTurn();
                   });
    }
}

void JetKvmConnection::callReport(const QString& method, const QJsonObject& params, int timeoutMs,
                                  std::optional<Report> held, Answer answer)
{
    auto entry = std::make_shared<Owed>();
    entry->answer = std::move(answer);
    entry->reportCall = true;
    entry->pointerCall = method == u"absMouseReport" || method == u"relMouseReport";
    entry->held = held;
    if (!sendCall(entry, method, params, timeoutMs))
        return; // nothing is counted, released or remembered for it
    if (entry->pointerCall)
        ++pointerCalls;
    reportCallIds.insert(entry->id);
    if (held)
        heldById.insert(entry->id, *held);
    // What the JetKVM holds once it has carried the report out.
    if (method == u"keyboardReport") {
        heldModifier = intOf(params, "modifier");
        heldKeys.clear();
        for (const QJsonValue& key : params.value(QLatin1String("keys")).toArray())
            heldKeys.append(key.toInt());
    } else if (method == u"absMouseReport") {
        pointerSent = true;
        lastX = intOf(params, "x");
        lastY = intOf(params, "y");
        absButtons = intOf(params, "buttons");
        kept->pointerKnown = true;
        kept->pointerX = lastX;
        kept->pointerY = lastY;
    } else if (method == u"relMouseReport") {
        relButtons = intOf(params, "buttons");
    }
}

void JetKvmConnection::sendRelease(const Report& report)
{
    if (!peer || closed)
        return;
    const qint64 id = ++nextId;
    QJsonObject params;
    if (report.kind == 0)
        params = QJsonObject{{"modifier", 0}, {"keys", QJsonArray()}};
    else if (report.kind == 1)
        params = QJsonObject{{"x", report.x}, {"y", report.y}, {"buttons", 0}};
    else if (report.kind == 2)
        params = QJsonObject{{"dx", 0}, {"dy", 0}, {"buttons", 0}};
    else
        return; // a turn of the wheel leaves nothing pressed
    if (!peer->sayAnyway(rpcChannel, jetkvm::rpcRequest(id, callOf(report).first, params)))
        return;
    reportCallIds.insert(id);
    if (report.kind == 0) {
        heldModifier = 0;
        heldKeys.clear();
    } else if (report.kind == 1) {
        pointerSent = true;
        lastX = report.x;
        lastY = report.y;
        absButtons = 0;
        kept->pointerKnown = true;
        kept->pointerX = report.x;
        kept->pointerY = report.y;
    } else {
        relButtons = 0;
    }
}

void JetKvmConnection::reportCallEnded(Owed& entry, bool answered, bool whileTaken)
{
    if (entry.held) {
        const Report copy = *std::exchange(entry.held, std::nullopt);
        heldById.remove(entry.id);
        if (whileTaken || !answered)
            sendRelease(copy);
        if (!answered && !closed) {
            lateReleases.emplace_back(entry.id, copy);
            while (lateReleases.size() > size_t(mostLateReleases))
                lateReleases.pop_front();
        }
    }
    if (entry.pointerCall) {
        entry.pointerCall = false;
        pointerCalls = std::max(0, pointerCalls - 1);
        if (taken && pointerCalls == 0)
            releaseHeld(false);
    }
}

void JetKvmConnection::lateAnswerCame(qint64 id)
{
    reportCallIds.remove(id);
    const auto late = std::find_if(lateReleases.begin(), lateReleases.end(),
                                   [id](const std::pair<qint64, Report>& entry) { return entry.first == id; });
    if (late == lateReleases.end())
        return;
    const Report report = late->second;
    lateReleases.erase(late);
    sendRelease(report); // the JetKVM carried the press out late: it is let go of again
}

void JetKvmConnection::releaseInFlight()
{
    for (const std::shared_ptr<Owed>& entry : std::as_const(owed)) {
        if (entry->held)
            sendRelease(*entry->held);
    }
}

} // namespace zorv::core
