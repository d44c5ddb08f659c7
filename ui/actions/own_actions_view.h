#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace zorv::core {
class OwnActions;
}

namespace zorv::ui {

// This PC's saved actions as the settings screen lists and edits them. It never hands a saved
// text out, and refuses every change while the app lock restricts. GUI thread only.
class OwnActionsView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
public:
    // `restricted` tells whether the app lock restricts now; the app lock's change signal goes
    // to lockChanged(). Both outlive the view.
    OwnActionsView(core::OwnActions& actions, std::function<bool()> restricted, QObject* parent = nullptr);
    ~OwnActionsView() override;

    QVariantList entries() const;
    bool allowed() const;

    // "" when done, else the reason it was not.
    Q_INVOKABLE QString save(const QString& id, int revision, const QString& name, bool types, const QString& keys,
                             const QString& text, bool enter, bool danger);
    Q_INVOKABLE QString remove(const QString& id, int revision);

public Q_SLOTS:
    void lockChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    core::OwnActions& actions;
    std::function<bool()> restricted;
};

} // namespace zorv::ui
