#include "ui/settings/look.h"

#include "core/store/settings.h"

#include <QCoreApplication>

namespace zorv::ui {

namespace {

struct Theme {
    const char* word;
    int scheme;
    const char* name;
    const char* symbol;
};

constexpr Theme themes[] = {
    {"dark", Look::DarkScheme, QT_TRANSLATE_NOOP("Look", "Dark theme"), "moon"},
    {"light", Look::LightScheme, QT_TRANSLATE_NOOP("Look", "Light theme"), "sun"},
    {"system", Look::SystemScheme, QT_TRANSLATE_NOOP("Look", "System theme"), "system"},
};

// The theme of a word; an unknown word counts as dark.
int indexOf(const QString& word)
{
    for (int i = 0; i < 3; ++i) {
        if (word == QLatin1String(themes[i].word))
            return i;
    }
    return 0;
}

QString nameOf(int index)
{
    return QCoreApplication::translate("Look", themes[index].name);
}

} // namespace

Look::Look(core::Settings& settings, SchemeTaker scheme, QObject* parent)
    : QObject(parent), settings(settings), scheme(std::move(scheme))
{
    theme_ = settings.values().theme.isEmpty() ? QStringLiteral("dark") : settings.values().theme;
    if (this->scheme)
        this->scheme(themes[indexOf(theme_)].scheme);
}

QString Look::themeSymbol() const
{
    return QString::fromLatin1(themes[indexOf(theme_)].symbol);
}

QString Look::themeHint() const
{
    const int index = indexOf(theme_);
    return QCoreApplication::translate("Look", "%1 (click for %2)").arg(nameOf(index), nameOf((index + 1) % 3).toLower());
}

void Look::nextTheme()
{
    choose(QString::fromLatin1(themes[(indexOf(theme_) + 1) % 3].word));
}

void Look::choose(const QString& theme)
{
    if (theme != QLatin1String("dark") && theme != QLatin1String("light") && theme != QLatin1String("system"))
        return;
    if (theme == theme_)
        return;
    theme_ = theme;
    if (scheme)
        scheme(themes[indexOf(theme_)].scheme);
    Q_EMIT themeChanged();
    core::Settings::Values values = settings.values();
    values.theme = theme;
    (void)settings.save(std::move(values));
}

} // namespace zorv::ui
