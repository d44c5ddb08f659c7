#include "ui/details/details_view.h"

#include "core/alerts/screen_watch.h"
#include "core/server/server_client.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>

namespace zorv::ui {

namespace {

constexpr int quietRefresh = 60000; // ms between fetches that went well
constexpr int firstRetry = 5000;    // ms after the first failing fetch, doubled after each further one
constexpr unsigned mostFailures = 5;

// Errors that say the account may not see this machine: the panel empties and waits.
bool isRefusal(const base::Error& error)
{
    static constexpr std::array codes{"not_allowed",   "not_found",     "not_signed_in", "unauthorized",
                                      "auth_required", "totp_required", "suspended",     "forbidden"};
    return std::any_of(codes.begin(), codes.end(), [&](const char* code) { return error.is(code); });
}

// Which address and session a server client speaks for now; empty for none. Only the digest
// is kept, never the session itself.
QByteArray digestOf(const core::ServerClient* client)
{
    if (!client)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(client->address().toEncoded(QUrl::FullyEncoded));
    hash.addData(QByteArrayView("\n"));
    hash.addData(client->session());
    return hash.result();
}

} // namespace

DetailsView::DetailsView(QObject* parent)
    : QObject(parent)
{
    refreshTimer.setSingleShot(true);
    connect(&refreshTimer, &QTimer::timeout, this, &DetailsView::refresh);
}

DetailsView::~DetailsView()
{
    disconnect(alertedLink);
    disconnect(readBackLink);
    disconnect(clientGoneLink);
}

bool DetailsView::available() const
{
    return (client || screenWatch) && hasMachine && !machineId.isEmpty();
}

bool DetailsView::own() const
{
    return screenWatch && hasMachine && !machineId.isEmpty();
}

void DetailsView::showFor(core::ServerClient* newClient, const QString& machine, const QString& key,
                          bool isAdministrator, bool named)
{
    const QByteArray digest = digestOf(newClient);
    if (!screenWatch && newClient == client.data() && machine == machineId && key == sessionKey &&
        isAdministrator == adminFlag && named == hasMachine && digest == clientDigest)
        return;
    watchTheScreenWatch(nullptr);
    client = newClient;
    machineId = machine;
    sessionKey = key;
    clientDigest = digest;
    adminFlag = isAdministrator;
    hasMachine = named;
    switchTo();
}

void DetailsView::useScreenWatch(core::ScreenWatch* watch, const QString& machine, bool watched)
{
    if (!watch) {
        showFor(nullptr, {}, {}, false, false);
        return;
    }
    if (screenWatch == watch && !client && machine == machineId && watched == watchable)
        return;
    watchable = watched;
    watchTheScreenWatch(watch);
    client = nullptr;
    machineId = machine;
    sessionKey = QStringLiteral("pc");
    clientDigest.clear();
    adminFlag = true;
    hasMachine = true;
    switchTo();
}

// What both switches do once the new machine is stored.
void DetailsView::switchTo()
{
    ++generation;
    refreshTimer.stop();
    failures = 0;
    again = false;
    clear();
    Q_EMIT changed();
    if (isOpen)
        refresh();
}

void DetailsView::watchTheScreenWatch(core::ScreenWatch* watch)
{
    disconnect(alertedLink);
    disconnect(readBackLink);
    screenWatch = watch;
    if (!watch)
        return;
    alertedLink = connect(watch, &core::ScreenWatch::alerted, this, [this](const core::ScreenWatch::Event& event) {
        if (isOpen && event.machine == machineId)
            rebuildOwnAlerts();
    });
    readBackLink = connect(watch, &core::ScreenWatch::readBack, this, [this] {
        if (isOpen)
            rebuildOwnAlerts();
    });
}

void DetailsView::setOpened(bool opened)
{
    if (opened == isOpen)
        return;
    isOpen = opened;
    ++generation;
    refreshTimer.stop();
    again = false;
    clear();
    Q_EMIT changed();
    if (isOpen)
        refresh();
}

void DetailsView::clear()
{
    shownSummary.clear();
    shownGraphs.clear();
    shownActivity.clear();
    pictures.clear();
    closeThePicture();
    historyTrouble.clear();
    graphTrouble.clear();
    activityTrouble.clear();
    graphRemark.clear();
    activityRemark.clear();
}

void DetailsView::refresh()
{
    if (!isOpen || !available())
        return;
    if (screenWatch) {
        rebuildOwnAlerts();
        return;
    }
    if (pending != 0) {
        again = true;
        Q_EMIT changed();
        return;
    }
    startFetch();
}

void DetailsView::startFetch()
{
    refreshTimer.stop();
    again = false;
    retrySoon = false;
    historyTrouble.clear();
    graphTrouble.clear();
    activityTrouble.clear();
    fetchNumber = ++generation;
    const quint64 number = fetchNumber;
    const bool withActivity = administrator();
    pending = withActivity ? 2 : 1;
    disconnect(clientGoneLink);
    clientGoneLink = connect(client.data(), &QObject::destroyed, this, [this, number] { clientWentDuring(number); });
    Q_EMIT changed();
    const QPointer<DetailsView> self(this);
    client->askHistory(machineId, [self, number](base::Result<core::HistorySummary> answer) {
        if (self)
            self->tookSummary(number, answer ? &answer.value() : nullptr, answer ? nullptr : &answer.error());
    });
    if (withActivity && client)
        client->askDeviceActivity(machineId, [self, number](base::Result<core::DeviceActivity> answer) {
            if (self)
                self->tookActivity(number, answer ? &answer.value() : nullptr, answer ? nullptr : &answer.error());
        });
}

bool DetailsView::current(quint64 number) const
{
    return number == generation && isOpen && available() && digestOf(client.data()) == clientDigest;
}

void DetailsView::refusedWith(const base::Error& error)
{
    again = false;
    ++generation;
    refreshTimer.stop();
    clear();
    historyTrouble = error.messageText();
}

void DetailsView::tookSummary(quint64 number, const core::HistorySummary* summary, const base::Error* error)
{
    if (current(number)) {
        if (error && isRefusal(*error)) {
            refusedWith(*error);
        } else if (error) {
            shownSummary.clear();
            shownGraphs.clear();
            historyTrouble = error->messageText();
            retrySoon = true;
        } else {
            shownSummary = summaryShown(*summary);
            if (!summary->share)
                retrySoon = true;
            if (!summary->sensors.isEmpty()) {
                ++pending;
                const QPointer<DetailsView> self(this);
                client->askHistorySamples(machineId, [self, number](base::Result<core::HistorySamples> answer) {
                    if (self)
                        self->tookSamples(number, answer ? &answer.value() : nullptr,
                                          answer ? nullptr : &answer.error());
                });
            } else {
                shownGraphs.clear();
                graphRemark.clear();
            }
        }
    }
    endPart(number);
}

void DetailsView::tookSamples(quint64 number, const core::HistorySamples* samples, const base::Error* error)
{
    if (current(number)) {
        shownGraphs.clear();
        graphRemark.clear();
        if (error && isRefusal(*error)) {
            refusedWith(*error);
        } else if (error) {
            graphTrouble = error->messageText();
            retrySoon = true;
        } else {
            GraphsShown shown = graphsShown(*samples);
            shownGraphs = std::move(shown.graphs);
            graphRemark = std::move(shown.note);
        }
    }
    endPart(number);
}

void DetailsView::tookActivity(quint64 number, const core::DeviceActivity* activity, const base::Error* error)
{
    if (current(number) && administrator()) {
        shownActivity.clear();
        pictures.clear();
        activityRemark.clear();
        if (error && isRefusal(*error)) {
            refusedWith(*error);
        } else if (error) {
            activityTrouble = error->messageText();
            retrySoon = true;
        } else {
            takeActivity(activityShown(*activity, false));
        }
    }
    endPart(number);
}

void DetailsView::takeActivity(const ActivityShown& shown)
{
    shownActivity = shown.activity;
    pictures = shown.pictures;
    activityRemark = shown.note;
}

void DetailsView::endPart(quint64 number)
{
    if (number != fetchNumber || pending <= 0)
        return;
    if (--pending == 0) {
        disconnect(clientGoneLink);
        if (again && isOpen && available()) {
            QMetaObject::invokeMethod(this, &DetailsView::refresh, Qt::QueuedConnection);
        } else if (current(number)) {
            int wait = quietRefresh;
            if (retrySoon) {
                failures = std::min(failures + 1, mostFailures);
                wait = std::min(firstRetry << (failures - 1), quietRefresh);
            } else {
                failures = 0;
            }
            refreshTimer.start(wait);
        }
    }
    Q_EMIT changed();
}

void DetailsView::clientWentDuring(quint64 number)
{
    if (number != fetchNumber)
        return;
    pending = 0;
    if (number == generation) {
        ++generation;
        clear();
    }
    Q_EMIT changed();
    if (again && isOpen && available())
        QMetaObject::invokeMethod(this, &DetailsView::refresh, Qt::QueuedConnection);
}

int DetailsView::nextRefreshIn() const
{
    return refreshTimer.isActive() ? refreshTimer.interval() : -1;
}

} // namespace zorv::ui
