#include "ui/settings/settings_view.h"

#include "core/store/auto_start.h"
#include "core/store/settings.h"

#include <QVariantMap>

namespace zorv::ui {

namespace {

const QStringList cardWords{QStringLiteral("most-powerful"), QStringLiteral("power-saving"), QStringLiteral("windows")};
const QStringList pcSections{QStringLiteral("kvms"), QStringLiteral("actions"), QStringLiteral("files")};
const QStringList programSections{QStringLiteral("general"), QStringLiteral("video"),    QStringLiteral("alerts"),
                                  QStringLiteral("security"), QStringLiteral("updates"), QStringLiteral("about")};
const QStringList serverSections{QStringLiteral("files")};

QStringList flatSections(const QString& wall)
{
    if (wall == QLatin1String("pc"))
        return pcSections + programSections;
    if (wall == QLatin1String("managed"))
        return programSections + serverSections;
    return programSections;
}

} // namespace

engine::AdapterChoice adapterChoiceOf(const QString& word)
{
    if (word == QLatin1String("power-saving"))
        return engine::AdapterChoice::powerSaving;
    if (word == QLatin1String("windows"))
        return engine::AdapterChoice::system;
    return engine::AdapterChoice::mostPowerful;
}

SettingsView::SettingsView(core::AutoStart& autoStart, core::Settings& settings, QObject* parent)
    : QObject(parent),
      autoStart(autoStart),
      settings(settings),
      startsOn(autoStart.isOn()),
      cardAtStart(settings.values().graphics_card),
      section_(settings.values().settings_section)
{
}

SettingsView::~SettingsView()
{
    writeSection();
}

void SettingsView::serveCardNames(CardNames names)
{
    cardNamesOf = std::move(names);
    readCards();
    Q_EMIT changed();
}

void SettingsView::serveCardHasMonitor(CardMonitors monitors)
{
    cardMonitorsOf = std::move(monitors);
    readCards();
    Q_EMIT changed();
}

void SettingsView::readCards()
{
    cardNames.clear();
    cardMonitors.clear();
    for (const QString& word : cardWords) {
        if (cardNamesOf)
            cardNames.insert(word, cardNamesOf(adapterChoiceOf(word)));
        if (cardMonitorsOf)
            cardMonitors.insert(word, cardMonitorsOf(adapterChoiceOf(word)));
    }
}

void SettingsView::setAlerts(AlertsView* view)
{
    alerts_ = view;
    Q_EMIT changed();
}

void SettingsView::setUpdates(QObject* view)
{
    updates_ = view;
    Q_EMIT changed();
}

void SettingsView::setSecurity(AppLock* lock)
{
    security_ = lock;
    Q_EMIT changed();
}

void SettingsView::setSavedActions(QObject* view)
{
    savedActions_ = view;
    Q_EMIT changed();
}

int SettingsView::decoding() const
{
    const QString& word = settings.values().hardware_decoding;
    return word == QLatin1String("on") ? 1 : word == QLatin1String("off") ? 2 : 0;
}

engine::AdapterChoice SettingsView::cardChoice() const
{
    return adapterChoiceOf(cardAtStart);
}

void SettingsView::showIncidents()
{
    show(QStringLiteral("alerts"));
    Q_EMIT incidentsAsked();
}

bool SettingsView::staysInTray() const
{
    return settings.values().stay_in_tray;
}

bool SettingsView::tellsNews() const
{
    return settings.values().tell_news;
}

QString SettingsView::releaseKey() const
{
    return settings.values().release_key;
}

QString SettingsView::hardwareDecoding() const
{
    return settings.values().hardware_decoding;
}

QString SettingsView::graphicsCard() const
{
    return settings.values().graphics_card;
}

bool SettingsView::cardChangesAtTheNextStart() const
{
    return settings.values().graphics_card != cardAtStart;
}

QVariantList SettingsView::graphicsCards() const
{
    QVariantList cards;
    for (const QString& word : cardWords)
        cards.append(QVariantMap{{QStringLiteral("value"), word},
                                 {QStringLiteral("adapter"), cardNames.value(word)},
                                 {QStringLiteral("monitor"), cardMonitors.value(word, true)}});
    return cards;
}

void SettingsView::setStaysInTray(bool on)
{
    if (on == staysInTray())
        return;
    core::Settings::Values values = settings.values();
    values.stay_in_tray = on;
    (void)settings.save(std::move(values));
    Q_EMIT changed();
}

void SettingsView::setTellsNews(bool on)
{
    if (on == tellsNews())
        return;
    core::Settings::Values values = settings.values();
    values.tell_news = on;
    (void)settings.save(std::move(values));
    Q_EMIT changed();
}

void SettingsView::setReleaseKey(const QString& word)
{
    if (!core::isReleaseKey(word) || word == releaseKey())
        return;
    core::Settings::Values values = settings.values();
    values.release_key = word;
    problem_ = settings.save(std::move(values)).ok()
        ? QString()
        : tr("The release key changed for this run, but could not be saved.");
    Q_EMIT changed();
}

void SettingsView::setHardwareDecoding(const QString& word)
{
    if (!core::isDecodingChoice(word) || word == hardwareDecoding())
        return;
    core::Settings::Values values = settings.values();
    values.hardware_decoding = word;
    (void)settings.save(std::move(values));
    Q_EMIT changed();
    Q_EMIT decodingChosen();
}

void SettingsView::setGraphicsCard(const QString& word)
{
    if (!core::isGraphicsCardChoice(word) || word == graphicsCard())
        return;
    core::Settings::Values values = settings.values();
    values.graphics_card = word;
    (void)settings.save(std::move(values));
    Q_EMIT changed();
}

void SettingsView::setStartsWithWindows(bool on)
{
    problem_ = autoStart.set(on).ok() ? QString()
        : on ? tr("The system did not take it: Zorv will not start when you sign in.")
             : tr("The system did not take it: Zorv still starts when you sign in.");
    startsOn = autoStart.isOn();
    Q_EMIT changed();
}

void SettingsView::lookAgain()
{
    problem_.clear();
    startsOn = autoStart.isOn();
    readCards();
    Q_EMIT changed();
}

QVariantList SettingsView::sectionsFor(const QString& wall) const
{
    QVariantList groups;
    auto add = [&](const char* group, const QStringList& sections) {
        groups.append(QVariantMap{{QStringLiteral("group"), QString::fromLatin1(group)},
                                  {QStringLiteral("sections"), sections}});
    };
    if (wall == QLatin1String("pc"))
        add("pc", pcSections);
    add("program", programSections);
    if (wall == QLatin1String("managed"))
        add("server", serverSections);
    return groups;
}

QString SettingsView::opensAt(const QString& wall) const
{
    const QStringList sections = flatSections(wall);
    return sections.contains(section_) ? section_ : sections.constFirst();
}

void SettingsView::show(const QString& section)
{
    if (section == section_ || !flatSections(QStringLiteral("pc")).contains(section))
        return;
    section_ = section;
    Q_EMIT sectionChanged();
}

void SettingsView::closed()
{
    writeSection();
}

void SettingsView::writeSection()
{
    if (section_ == settings.values().settings_section)
        return;
    core::Settings::Values values = settings.values();
    values.settings_section = section_;
    (void)settings.save(std::move(values));
}

} // namespace zorv::ui
