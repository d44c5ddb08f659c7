#pragma once

#include "ui/details/details_view.h"
#include "ui/wall/wall_filter.h"
#include "ui/wall/wall_model.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

class QLocale;

namespace zorv::ui {

// The format of the wall's clock: the locale's long time format without its time zone.
QString clockFormat(const QLocale& locale);
// Milliseconds from `now` until 20 ms after the next whole second.
int untilClockTick(QTime now);

// One window's wall of machine cards: the card grid, the cards in sight, the machine shown
// large, picking machines for a run, arranging and saving the wall's own order, the picture
// pace, display mode with the turn of the groups, and the clock. It owns the window's model,
// filter and details box, and keeps the window facts from which the merged wall decides which
// pictures to ask for. No network work: it asks (orderAsked, favoriteAsked, scaleChosen) and is
// told. GUI thread only.
class WallView : public QObject {
    Q_OBJECT
    Q_PROPERTY(zorv::ui::WallModel* machines READ machines CONSTANT)
    Q_PROPERTY(zorv::ui::WallFilter* shown READ shown CONSTANT)
    Q_PROPERTY(QString clock READ clock NOTIFY clockChanged)
    Q_PROPERTY(int cardPixels READ cardPixels WRITE setCardPixels NOTIFY cardPixelsChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(QString enlarged READ enlarged NOTIFY enlargedChanged)
    Q_PROPERTY(QStringList favoriteKeys READ favoriteKeys NOTIFY favoritesChanged)
    Q_PROPERTY(bool shortcutsAvailable READ shortcutsAvailable NOTIFY favoritesChanged)
    Q_PROPERTY(QVariantMap enlargedCard READ enlargedCard NOTIFY enlargedCardChanged)
    Q_PROPERTY(int enlargedPixels READ enlargedPixels WRITE setEnlargedPixels NOTIFY enlargedPixelsChanged)
    Q_PROPERTY(QString enlargedScale READ enlargedScale NOTIFY enlargedScaleChanged)
    Q_PROPERTY(uint liveStream READ liveStream NOTIFY liveStreamChanged)
    Q_PROPERTY(QVariantMap liveDiagnostics READ liveDiagnostics NOTIFY liveDiagnosticsChanged)
    Q_PROPERTY(QString graphicsCard READ graphicsCard NOTIFY graphicsCardChanged)
    Q_PROPERTY(zorv::ui::DetailsView* details READ details CONSTANT)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(bool selecting READ selecting WRITE setSelecting NOTIFY selectingChanged)
    Q_PROPERTY(int picked READ picked NOTIFY pickedChanged)
    Q_PROPERTY(int pace READ pace WRITE setPace NOTIFY paceChanged)
    Q_PROPERTY(QVariantList paces READ paces NOTIFY pacesChanged)
    Q_PROPERTY(bool displaying READ displaying WRITE setDisplaying NOTIFY displayingChanged)
    Q_PROPERTY(bool rotating READ rotating WRITE setRotating NOTIFY rotatingChanged)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)
    Q_PROPERTY(bool unseen READ unseen WRITE setUnseen NOTIFY unseenChanged)
    Q_PROPERTY(bool arranging READ arranging NOTIFY arrangingChanged)
    Q_PROPERTY(bool savingOrder READ savingOrder NOTIFY savingOrderChanged)
    Q_PROPERTY(QStringList arrangement READ arrangement NOTIFY arrangementChanged)

public:
    using Clock = std::function<QTime()>;

    // `turnPeriod`: milliseconds between two turns of the groups in display mode. `now`: the
    // time of day of the clock (the system's when not given).
    WallView(QObject* parent, int turnPeriod, Clock now = {});
    ~WallView() override;

    WallModel* machines();
    WallFilter* shown();
    DetailsView* details();

    QString clock() const;
    int cardPixels() const;
    void setCardPixels(int pixels);
    int columns() const;
    void setColumns(int columns);
    QString enlarged() const;
    QStringList favoriteKeys() const;
    bool shortcutsAvailable() const;
    QVariantMap enlargedCard() const;
    int enlargedPixels() const;
    void setEnlargedPixels(int pixels);
    QString enlargedScale() const;
    uint liveStream() const;
    QVariantMap liveDiagnostics() const;
    QString graphicsCard() const;
    bool live() const;
    bool selecting() const;
    void setSelecting(bool on);
    int picked() const;
    int pace() const;
    void setPace(int pace);
    QVariantList paces() const;
    bool displaying() const;
    void setDisplaying(bool on);
    bool rotating() const;
    void setRotating(bool on);
    bool covered() const;
    void setCovered(bool on);
    bool unseen() const;
    void setUnseen(bool on);
    bool arranging() const;
    bool savingOrder() const;
    QStringList arrangement() const;

    Q_INVOKABLE void setInSight(int first, int last);
    Q_INVOKABLE void toggleFavorite(const QString& key);
    Q_INVOKABLE void chooseScale(const QString& choice);
    Q_INVOKABLE double scaleOf(const QString& choice) const;
    Q_INVOKABLE QRectF pictureIn(QSizeF view, QSizeF picture, double scale, double ratio, QPointF scrolled) const;
    Q_INVOKABLE void enlarge(const QString& machine);
    Q_INVOKABLE void closeEnlarged();
    Q_INVOKABLE void stepEnlarged(int by);
    Q_INVOKABLE void togglePicked(const QString& machine);
    Q_INVOKABLE void pickShown();
    Q_INVOKABLE void pickNone();
    Q_INVOKABLE void arrange();
    Q_INVOKABLE void placeAt(const QString& machine, int place);
    Q_INVOKABLE void stopArranging();
    Q_INVOKABLE void saveOrder();
    Q_INVOKABLE QVariantMap fit(int count, double width, double height, double gap, int wanted) const;
    Q_INVOKABLE QVariantMap fit(int count, double width, double height, double gap) const;

    // For the merged wall, the session, the shared pace and the window keeper.
    QStringList keysInSight() const;
    void setFavorites(const QStringList& keys, bool available);
    void setGraphicsCard(const QString& name);
    void setLive(bool on);
    void setLiveStream(uint stream);
    void setLiveDiagnostics(const QVariantMap& figures);
    // Any word that is not a scale choice is "fit".
    void setEnlargedScale(const QString& choice);
    void setBasePace(int pace);
    void setExtraPaces(const QList<int>& paces);
    void setChosenPace(int pace);
    void followPace(const WallView& other);
    int chosenPace() const;
    bool paused() const;
    void orderSaved();
    void orderNotSaved();
    QString orderSource() const;
    // The source being arranged; empty while not arranging.
    QString arrangedSource() const { return arrangedSource_; }
    void setOrderSource(const QString& key);
    // True while a turn of the groups writes the filter's group.
    bool turning() const;
    // One turn of the groups, as the rotation timer runs it.
    void turnGroups();

Q_SIGNALS:
    void favoritesChanged();
    void favoriteAsked(const QString& key);
    void revealAsked();
    void clockChanged();
    void cardPixelsChanged();
    void columnsChanged();
    void inSightChanged();
    void enlargedChanged();
    void enlargedCardChanged();
    void enlargedPixelsChanged();
    void enlargedScaleChanged();
    void scaleChosen(const QString& machine, const QString& choice);
    void liveStreamChanged();
    void liveDiagnosticsChanged();
    void graphicsCardChanged();
    void liveChanged();
    void selectingChanged();
    void pickedChanged();
    void paceChanged();
    void pacesChanged();
    void chosenPaceChanged();
    void displayingChanged();
    void rotatingChanged();
    void coveredChanged();
    void unseenChanged();
    void arrangingChanged();
    void savingOrderChanged();
    void arrangementChanged();
    void orderAsked(const QStringList& machines);

private:
    enum class PaceFrom { paused, chosen, base };
    QList<int> paceValues() const;
    std::pair<int, PaceFrom> paceInForce() const;
    // Runs a change of the pace and tells paceChanged when the pace in force or where it comes
    // from changed.
    void changingPace(const std::function<void()>& change);
    void endPicking();
    void timeRotation();
    void tickClock();

    WallModel machines_;
    WallFilter shown_;
    QTimer clockTimer_;
    Clock now_;
    int cardPixels_ = 0;
    int columns_ = 0;
    std::optional<std::pair<int, int>> inSight_;
    QString enlarged_;
    QStringList favoriteKeys_;
    bool shortcutsAvailable_ = false;
    int enlargedPixels_ = 0;
    QString enlargedScale_ = QStringLiteral("fit");
    uint liveStream_ = 0;
    QVariantMap liveDiagnostics_;
    QString graphicsCard_;
    DetailsView* details_;
    bool live_ = false;
    bool selecting_ = false;
    int basePace_ = 1000;
    QList<int> extraPaces_;
    int chosenPace_ = 0;
    bool paused_ = false;
    bool displaying_ = false;
    bool rotating_ = false;
    bool covered_ = false;
    bool unseen_ = false;
    bool savingOrder_ = false;
    QStringList arrangedOrder_;
    QString orderSource_;
    QString arrangedSource_;
    bool turning_ = false;
    QTimer rotationTimer_;
};

} // namespace zorv::ui
