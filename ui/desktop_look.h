#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

class QVariant;

namespace zorv::ui {

// The desktop's own look as the interface follows it: its colour scheme and whether it
// shows animations, read from the freedesktop settings portal and followed as they change.
// Where no portal answers, the scheme is light and animations are shown.
// Lives on the GUI thread; every answer of the bus comes through its event loop.
class DesktopLook : public QObject {
    Q_OBJECT
    // Qt's numbering of colour schemes: 1 light, 2 dark.
    Q_PROPERTY(int scheme READ scheme NOTIFY schemeChanged)
    // The desktop asks for no animations.
    Q_PROPERTY(bool still READ still NOTIFY stillChanged)

public:
    static constexpr int Light = 1;
    static constexpr int Dark = 2;

    // Asks the session bus's portal.
    explicit DesktopLook(QObject* parent = nullptr);
    // Asks the portal on the given bus (a test's private one).
    explicit DesktopLook(const QDBusConnection& bus, QObject* parent = nullptr);

    int scheme() const { return m_scheme; }
    bool still() const { return m_still; }

    // The scheme for the portal's "color-scheme" value: 1 prefers dark, 2 prefers light,
    // 0 (no preference) and anything else light.
    static int schemeOfPortalValue(const QVariant& value);
    // Whether a portal's "enable-animations" value asks for stillness; a value that is not
    // a boolean asks for nothing.
    static bool stillOfPortalValue(const QVariant& value);

Q_SIGNALS:
    void schemeChanged();
    void stillChanged();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void ask(const QString& group, const QString& key);
    void take(const QString& group, const QString& key, const QVariant& value);
    void setScheme(int scheme);
    void setStill(bool still);

    QDBusConnection m_bus;
    int m_scheme = Light;
    bool m_still = false;
};

} // namespace zorv::ui
