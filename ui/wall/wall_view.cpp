#include "ui/wall/wall_view.h"

#include "ui/live/picture_geometry.h"
#include "ui/wall/card_grid.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace zorv::ui {

QString clockFormat(const QLocale& locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    return locale.timeFormat(QLocale::LongFormat).remove(zone);
}

int untilClockTick(QTime now)
{
    return 1020 - now.msec();
}

WallView::WallView(QObject* parent, int turnPeriod, Clock now)
    : QObject(parent)
    , clockTimer_(this)
    , now_(now ? std::move(now) : Clock([] { return QTime::currentTime(); }))
    , details_(new DetailsView(this))
    , rotationTimer_(this)
{
    clockTimer_.setObjectName(QStringLiteral("clock"));
    clockTimer_.setSingleShot(true);
    clockTimer_.setTimerType(Qt::PreciseTimer);
    rotationTimer_.setObjectName(QStringLiteral("rotation"));
    rotationTimer_.setInterval(turnPeriod);

    connect(&rotationTimer_, &QTimer::timeout, this, &WallView::turnGroups);
    shown_.setSourceModel(&machines_);
    connect(&machines_, &WallModel::groupsChanged, &shown_, &WallFilter::refilter);
    connect(&shown_, &WallFilter::countChanged, this, &WallView::inSightChanged);
    connect(&shown_, &QAbstractItemModel::rowsMoved, this, &WallView::inSightChanged);
    connect(this, &WallView::arrangementChanged, this, &WallView::inSightChanged);
    connect(&machines_, &QAbstractItemModel::dataChanged, this, &WallView::enlargedCardChanged);
    connect(&machines_, &QAbstractItemModel::modelReset, this, [this] {
        if (!enlarged_.isEmpty() && machines_.indexOf(enlarged_) < 0)
            closeEnlarged();
        else
            Q_EMIT enlargedCardChanged();
        if (arranging())
            Q_EMIT arrangementChanged();
    });
    connect(&machines_, &WallModel::pickedChanged, this, &WallView::pickedChanged);
    connect(&clockTimer_, &QTimer::timeout, this, &WallView::tickClock);
    clockTimer_.start(untilClockTick(now_()));
}

WallView::~WallView() = default;

WallModel* WallView::machines()
{
    return &machines_;
}

WallFilter* WallView::shown()
{
    return &shown_;
}

DetailsView* WallView::details()
{
    return details_;
}

// The clock

QString WallView::clock() const
{
    return now_().toString(clockFormat(QLocale::system()));
}

void WallView::tickClock()
{
    Q_EMIT clockChanged();
    clockTimer_.start(untilClockTick(now_()));
}

// Window facts

int WallView::cardPixels() const
{
    return cardPixels_;
}

void WallView::setCardPixels(int pixels)
{
    if (pixels == cardPixels_)
        return;
    cardPixels_ = pixels;
    Q_EMIT cardPixelsChanged();
}

int WallView::columns() const
{
    return columns_;
}

void WallView::setColumns(int columns)
{
    columns = std::clamp(columns, 0, 6);
    if (columns == columns_)
        return;
    columns_ = columns;
    Q_EMIT columnsChanged();
}

int WallView::enlargedPixels() const
{
    return enlargedPixels_;
}

void WallView::setEnlargedPixels(int pixels)
{
    if (pixels == enlargedPixels_)
        return;
    enlargedPixels_ = pixels;
    Q_EMIT enlargedPixelsChanged();
}

bool WallView::covered() const
{
    return covered_;
}

void WallView::setCovered(bool on)
{
    if (on == covered_)
        return;
    covered_ = on;
    Q_EMIT coveredChanged();
}

bool WallView::unseen() const
{
    return unseen_;
}

void WallView::setUnseen(bool on)
{
    if (on == unseen_)
        return;
    unseen_ = on;
    Q_EMIT unseenChanged();
}

QVariantMap WallView::fit(int count, double width, double height, double gap, int wanted) const
{
    const CardGrid grid = fitCards(count, width, height, gap, wanted);
    return {{QStringLiteral("columns"), grid.columns}, {QStringLiteral("cardWidth"), grid.cardWidth}};
}

QVariantMap WallView::fit(int count, double width, double height, double gap) const
{
    return fit(count, width, height, gap, 0);
}

void WallView::setInSight(int first, int last)
{
    const std::pair<int, int> pair{first, last};
    if (inSight_ == pair)
        return;
    inSight_ = pair;
    Q_EMIT inSightChanged();
}

QStringList WallView::keysInSight() const
{
    const QStringList keys = arranging() ? arrangement() : keysShown(shown_);
    if (!inSight_)
        return keys;
    const int first = std::max(0, inSight_->first);
    const int last = std::min(inSight_->second, static_cast<int>(keys.size()) - 1);
    if (last < first)
        return {};
    return keys.mid(first, last - first + 1);
}

// Favourites and what the merged wall and the window keeper tell

QStringList WallView::favoriteKeys() const
{
    return favoriteKeys_;
}

bool WallView::shortcutsAvailable() const
{
    return shortcutsAvailable_;
}

void WallView::toggleFavorite(const QString& key)
{
    Q_EMIT favoriteAsked(key);
}

void WallView::setFavorites(const QStringList& keys, bool available)
{
    if (keys == favoriteKeys_ && available == shortcutsAvailable_)
        return;
    favoriteKeys_ = keys;
    shortcutsAvailable_ = available;
    Q_EMIT favoritesChanged();
}

QString WallView::graphicsCard() const
{
    return graphicsCard_;
}

void WallView::setGraphicsCard(const QString& name)
{
    if (name == graphicsCard_)
        return;
    graphicsCard_ = name;
    Q_EMIT graphicsCardChanged();
}

bool WallView::live() const
{
    return live_;
}

void WallView::setLive(bool on)
{
    if (on == live_)
        return;
    live_ = on;
    Q_EMIT liveChanged();
}

uint WallView::liveStream() const
{
    return liveStream_;
}

void WallView::setLiveStream(uint stream)
{
    if (stream == liveStream_)
        return;
    liveStream_ = stream;
    Q_EMIT liveStreamChanged();
}

QVariantMap WallView::liveDiagnostics() const
{
    return liveDiagnostics_;
}

void WallView::setLiveDiagnostics(const QVariantMap& figures)
{
    if (figures == liveDiagnostics_)
        return;
    liveDiagnostics_ = figures;
    Q_EMIT liveDiagnosticsChanged();
}

// The machine shown large

QString WallView::enlarged() const
{
    return enlarged_;
}

QVariantMap WallView::enlargedCard() const
{
    const int row = enlarged_.isEmpty() ? -1 : machines_.indexOf(enlarged_);
    if (row < 0)
        return {};
    QVariantMap card;
    const QModelIndex at = machines_.index(row);
    const auto names = machines_.roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        card.insert(QString::fromLatin1(it.value()), machines_.data(at, it.key()));
    return card;
}

QString WallView::enlargedScale() const
{
    return enlargedScale_;
}

void WallView::enlarge(const QString& machine)
{
    if (machine.isEmpty() || machine == enlarged_ || machines_.indexOf(machine) < 0 || arranging())
        return;
    endPicking();
    enlarged_ = machine;
    setEnlargedScale(QStringLiteral("fit"));
    Q_EMIT enlargedChanged();
    Q_EMIT enlargedCardChanged();
}

void WallView::closeEnlarged()
{
    if (enlarged_.isEmpty())
        return;
    enlarged_.clear();
    setEnlargedScale(QStringLiteral("fit"));
    Q_EMIT enlargedChanged();
    Q_EMIT enlargedCardChanged();
}

void WallView::stepEnlarged(int by)
{
    if (enlarged_.isEmpty())
        return;
    const QStringList keys = keysShown(shown_);
    const int n = static_cast<int>(keys.size());
    if (n == 0)
        return;
    const int at = static_cast<int>(keys.indexOf(enlarged_));
    const int target = at < 0 ? 0 : ((at + by) % n + n) % n;
    enlarge(keys.at(target));
}

void WallView::chooseScale(const QString& choice)
{
    if (enlarged_.isEmpty() || !zoomChoices().contains(choice))
        return;
    setEnlargedScale(choice);
    Q_EMIT scaleChosen(enlarged_, choice);
}

void WallView::setEnlargedScale(const QString& choice)
{
    const QString taken = zoomChoices().contains(choice) ? choice : QStringLiteral("fit");
    if (taken == enlargedScale_)
        return;
    enlargedScale_ = taken;
    Q_EMIT enlargedScaleChanged();
}

double WallView::scaleOf(const QString& choice) const
{
    return zoomOf(choice);
}

QRectF WallView::pictureIn(QSizeF view, QSizeF picture, double scale, double ratio, QPointF scrolled) const
{
    return fitPicture(view, picture.toSize(), scale, ratio, scrolled);
}

// Picking

bool WallView::selecting() const
{
    return selecting_;
}

void WallView::setSelecting(bool on)
{
    if (on == selecting_ || (on && arranging()))
        return;
    selecting_ = on;
    if (!on)
        machines_.clearPicked();
    Q_EMIT selectingChanged();
}

void WallView::endPicking()
{
    machines_.clearPicked();
    if (!selecting_)
        return;
    selecting_ = false;
    Q_EMIT selectingChanged();
}

int WallView::picked() const
{
    return machines_.pickedCount();
}

void WallView::togglePicked(const QString& machine)
{
    if (selecting_)
        machines_.setPicked(machine, !machines_.isPicked(machine));
}

void WallView::pickShown()
{
    if (selecting_)
        machines_.pickMany(keysShown(shown_));
}

void WallView::pickNone()
{
    machines_.clearPicked();
}

// Making the wall's own order

bool WallView::arranging() const
{
    return shown_.oneSource();
}

bool WallView::savingOrder() const
{
    return savingOrder_;
}

QString WallView::orderSource() const
{
    return orderSource_;
}

void WallView::setOrderSource(const QString& key)
{
    orderSource_ = key;
}

void WallView::arrange()
{
    if (arranging())
        return;
    const auto& rows = machines_.rows();
    if (std::none_of(rows.cbegin(), rows.cend(), [&](const WallModel::Row& row) { return row.source == orderSource_; }))
        return;
    closeEnlarged();
    endPicking();
    if (displaying_) {
        displaying_ = false;
        timeRotation();
        Q_EMIT displayingChanged();
    }
    arrangedSource_ = orderSource_;
    shown_.onlySource(true, arrangedSource_);
    Q_EMIT arrangingChanged();
    Q_EMIT arrangementChanged();
}

QStringList WallView::arrangement() const
{
    if (!arranging())
        return {};
    QStringList ours;
    for (const WallModel::Row& row : machines_.rows())
        if (row.source == arrangedSource_)
            ours.append(row.key);
    QStringList order;
    QSet<QString> listed;
    for (const QString& key : arrangedOrder_)
        if (!listed.contains(key) && ours.contains(key)) {
            order.append(key);
            listed.insert(key);
        }
    for (const QString& key : std::as_const(ours))
        if (!listed.contains(key))
            order.append(key);
    return order;
}

void WallView::placeAt(const QString& machine, int place)
{
    if (!arranging() || savingOrder_)
        return;
    QStringList order = arrangement();
    const int at = static_cast<int>(order.indexOf(machine));
    if (at < 0)
        return;
    place = std::clamp(place, 0, static_cast<int>(order.size()) - 1);
    if (at == place)
        return;
    order.move(at, place);
    arrangedOrder_ = order;
    Q_EMIT arrangementChanged();
}

void WallView::saveOrder()
{
    if (!arranging() || savingOrder_)
        return;
    savingOrder_ = true;
    Q_EMIT savingOrderChanged();
    Q_EMIT orderAsked(arrangement());
}

void WallView::orderSaved()
{
    if (!savingOrder_)
        return;
    shown_.setOrder({});
    stopArranging();
}

void WallView::orderNotSaved()
{
    if (!savingOrder_)
        return;
    savingOrder_ = false;
    Q_EMIT savingOrderChanged();
}

void WallView::stopArranging()
{
    if (!arranging())
        return;
    if (savingOrder_) {
        savingOrder_ = false;
        Q_EMIT savingOrderChanged();
    }
    arrangedOrder_.clear();
    shown_.onlySource(false, {});
    arrangedSource_.clear();
    Q_EMIT arrangingChanged();
    Q_EMIT arrangementChanged();
}

// The pace of pictures

QList<int> WallView::paceValues() const
{
    QList<int> values{500, 1000, 2000, 5000, 10000};
    for (int pace : QList<int>{basePace_} + extraPaces_)
        if (pace > 0 && !values.contains(pace))
            values.append(pace);
    std::sort(values.begin(), values.end());
    return values;
}

std::pair<int, WallView::PaceFrom> WallView::paceInForce() const
{
    if (paused_)
        return {0, PaceFrom::paused};
    if (chosenPace_ > 0 && paceValues().contains(chosenPace_))
        return {chosenPace_, PaceFrom::chosen};
    return {basePace_, PaceFrom::base};
}

void WallView::changingPace(const std::function<void()>& change)
{
    const auto before = paceInForce();
    change();
    if (paceInForce() != before)
        Q_EMIT paceChanged();
}

int WallView::pace() const
{
    return paceInForce().first;
}

QVariantList WallView::paces() const
{
    QVariantList list;
    for (int pace : paceValues())
        list.append(pace);
    list.append(0);
    return list;
}

void WallView::setPace(int pace)
{
    if (pace != 0 && !paceValues().contains(pace))
        return;
    changingPace([&] {
        paused_ = pace == 0;
        if (pace != 0 && pace != chosenPace_) {
            chosenPace_ = pace;
            Q_EMIT chosenPaceChanged();
        }
    });
}

void WallView::setChosenPace(int pace)
{
    changingPace([&] { chosenPace_ = std::max(pace, 0); });
}

void WallView::followPace(const WallView& other)
{
    changingPace([&] {
        paused_ = other.paused_;
        if (other.chosenPace_ != chosenPace_) {
            chosenPace_ = other.chosenPace_;
            Q_EMIT chosenPaceChanged();
        }
    });
}

void WallView::setBasePace(int pace)
{
    if (pace < 1 || pace == basePace_)
        return;
    changingPace([&] {
        basePace_ = pace;
        Q_EMIT pacesChanged();
    });
}

void WallView::setExtraPaces(const QList<int>& paces)
{
    if (paces == extraPaces_)
        return;
    changingPace([&] {
        extraPaces_ = paces;
        Q_EMIT pacesChanged();
    });
}

int WallView::chosenPace() const
{
    return chosenPace_;
}

bool WallView::paused() const
{
    return paused_;
}

// Display mode and the turn of the groups

bool WallView::displaying() const
{
    return displaying_;
}

void WallView::setDisplaying(bool on)
{
    if (on == displaying_ || (on && arranging()))
        return;
    displaying_ = on;
    if (on)
        endPicking();
    timeRotation();
    Q_EMIT displayingChanged();
}

bool WallView::rotating() const
{
    return rotating_;
}

void WallView::setRotating(bool on)
{
    if (on == rotating_)
        return;
    rotating_ = on;
    timeRotation();
    Q_EMIT rotatingChanged();
}

void WallView::timeRotation()
{
    if (displaying_ && rotating_) {
        if (!rotationTimer_.isActive())
            rotationTimer_.start();
    } else {
        rotationTimer_.stop();
    }
}

bool WallView::turning() const
{
    return turning_;
}

void WallView::turnGroups()
{
    const QStringList groups = machines_.groups();
    if (groups.size() < 2 || !enlarged_.isEmpty() || covered_)
        return;
    turning_ = true;
    const auto at = groups.indexOf(shown_.group());
    shown_.setGroup(groups.at((at + 1) % groups.size()));
    turning_ = false;
}

} // namespace zorv::ui
