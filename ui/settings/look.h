#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace zorv::core {
class Settings;
}

namespace zorv::ui {

// The program's theme: "dark", "light" or "system" (as the desktop is set). It hands the
// theme's colour scheme to the function the shell serves, in Qt's numbering (0 the desktop's
// own, 1 light, 2 dark), and writes the theme to the settings whenever it changes. One object
// for the program; GUI thread only.
class Look : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(QString themeSymbol READ themeSymbol NOTIFY themeChanged)
    Q_PROPERTY(QString themeHint READ themeHint NOTIFY themeChanged)

public:
    static constexpr int SystemScheme = 0;
    static constexpr int LightScheme = 1;
    static constexpr int DarkScheme = 2;
    using SchemeTaker = std::function<void(int scheme)>;

    Look(core::Settings& settings, SchemeTaker scheme, QObject* parent = nullptr);

    QString theme() const { return theme_; }
    QString themeSymbol() const;
    QString themeHint() const;

    Q_INVOKABLE void nextTheme();
    Q_INVOKABLE void choose(const QString& theme);

Q_SIGNALS:
    void themeChanged();

private:
    core::Settings& settings;
    SchemeTaker scheme;
    QString theme_;
};

} // namespace zorv::ui
