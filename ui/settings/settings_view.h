#pragma once

#include "engine/gpu.h"
#include "ui/alerts/alerts_view.h"
#include "ui/lock/app_lock.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace zorv::core {
class AutoStart;
class Settings;
} // namespace zorv::core

namespace zorv::ui {


// The graphics adapter a graphics-card word stands for; any other word is the most powerful.
engine::AdapterChoice adapterChoiceOf(const QString& word);

// The view model behind every window's settings box: this PC's own settings (starting at
// sign-in, staying in the notification area, telling news, the release key, decoding and the
// graphics card), the sections the box lists for what its window shows and the one it opens
// at, and four view objects that sections show, which it only passes on. A change takes
// effect at once and is written to settings.json there and then; only the section is written
// later, when the box closes. One object for the program; GUI thread only.
class SettingsView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool startsWithWindows READ startsWithWindows WRITE setStartsWithWindows NOTIFY changed)
    Q_PROPERTY(bool staysInTray READ staysInTray WRITE setStaysInTray NOTIFY changed)
    Q_PROPERTY(bool tellsNews READ tellsNews WRITE setTellsNews NOTIFY changed)
    Q_PROPERTY(QString releaseKey READ releaseKey WRITE setReleaseKey NOTIFY changed)
    Q_PROPERTY(QString hardwareDecoding READ hardwareDecoding WRITE setHardwareDecoding NOTIFY changed)
    Q_PROPERTY(QString graphicsCard READ graphicsCard WRITE setGraphicsCard NOTIFY changed)
    Q_PROPERTY(QVariantList graphicsCards READ graphicsCards NOTIFY changed)
    Q_PROPERTY(bool cardChangesAtTheNextStart READ cardChangesAtTheNextStart NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString section READ section NOTIFY sectionChanged)
    Q_PROPERTY(zorv::ui::AlertsView* alerts READ alerts NOTIFY changed)
    Q_PROPERTY(QObject* updates READ updates NOTIFY changed)
    Q_PROPERTY(zorv::ui::AppLock* security READ security NOTIFY changed)
    Q_PROPERTY(QObject* savedActions READ savedActions NOTIFY changed)

public:
    using CardNames = std::function<QString(engine::AdapterChoice)>;
    using CardMonitors = std::function<bool(engine::AdapterChoice)>;

    SettingsView(core::AutoStart& autoStart, core::Settings& settings, QObject* parent = nullptr);
    ~SettingsView() override;

    void serveCardNames(CardNames names);
    void serveCardHasMonitor(CardMonitors monitors);

    // The views four sections show, given by the shell once they exist; each emits changed.
    void setAlerts(AlertsView* view);
    void setUpdates(QObject* view);
    void setSecurity(AppLock* lock);
    void setSavedActions(QObject* view);

    // The saved decoding for the video engine: 1 on, 2 off, 0 automatic.
    int decoding() const;
    // The graphics card of this run (a changed choice holds from the next start).
    engine::AdapterChoice cardChoice() const;
    // Opens the alerts section and asks the active window for its settings box.
    void showIncidents();

    bool startsWithWindows() const { return startsOn; }
    void setStartsWithWindows(bool on);
    bool staysInTray() const;
    void setStaysInTray(bool on);
    bool tellsNews() const;
    void setTellsNews(bool on);
    QString releaseKey() const;
    void setReleaseKey(const QString& word);
    QString hardwareDecoding() const;
    void setHardwareDecoding(const QString& word);
    QString graphicsCard() const;
    void setGraphicsCard(const QString& word);
    QVariantList graphicsCards() const;
    bool cardChangesAtTheNextStart() const;
    QString problem() const { return problem_; }
    QString section() const { return section_; }
    AlertsView* alerts() const { return alerts_; }
    QObject* updates() const { return updates_; }
    AppLock* security() const { return security_; }
    QObject* savedActions() const { return savedActions_; }

    Q_INVOKABLE void lookAgain();
    Q_INVOKABLE QVariantList sectionsFor(const QString& wall) const;
    Q_INVOKABLE QString opensAt(const QString& wall) const;
    Q_INVOKABLE void show(const QString& section);
    Q_INVOKABLE void closed();

Q_SIGNALS:
    void incidentsAsked();
    void decodingChosen();
    void changed();
    void sectionChanged();

private:
    void readCards();
    void writeSection();

    core::AutoStart& autoStart;
    core::Settings& settings;
    bool startsOn = false;
    QString cardAtStart;
    CardNames cardNamesOf;
    CardMonitors cardMonitorsOf;
    QHash<QString, QString> cardNames;
    QHash<QString, bool> cardMonitors;
    QString problem_;
    QString section_;
    AlertsView* alerts_ = nullptr;
    QObject* updates_ = nullptr;
    AppLock* security_ = nullptr;
    QObject* savedActions_ = nullptr;
};

} // namespace zorv::ui
