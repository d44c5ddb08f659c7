#pragma once

#include "core/store/wall_window.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>

namespace zorv::core {
class Settings;
}

namespace zorv::ui {

class AppLock;

// The saved workspaces of the program, one object shown in every window: named sets of open
// wall windows kept in the settings ("workspaces", at most 16). It checks names and keeps
// the list; the wall windows gather the open windows and open a chosen set. Every operation
// is refused while the app lock restricts the program. GUI thread only.
class WorkspacesView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)

public:
    // The open windows with their places; empty when they cannot be gathered now.
    using Gather = std::function<QList<core::WallWindow>()>;
    // Accepts a set of windows to open later; false when it cannot be opened now.
    using Open = std::function<bool(const QList<core::WallWindow>&)>;

    explicit WorkspacesView(core::Settings& settings, QObject* parent = nullptr);
    ~WorkspacesView() override;

    void useAppLock(AppLock* lock);
    void serve(Gather gather, Open open);
    // A problem found after an accepted opening.
    void setProblem(const QString& text);

    QVariantList entries() const;
    bool allowed() const;
    QString problem() const;

    Q_INVOKABLE bool save(const QString& name);
    Q_INVOKABLE bool save(const QString& name, const QString& replace);
    Q_INVOKABLE bool rename(const QString& id, const QString& name);
    Q_INVOKABLE bool remove(const QString& id);
    Q_INVOKABLE bool restore(const QString& id);

Q_SIGNALS:
    void changed();
    void problemReported(const QString& text);

private:
    bool fail(const QString& text);
    bool nameFits(const QString& name, const QString& id);
    bool commit(const QList<core::Workspace>& workspaces);

    core::Settings& settings;
    QPointer<AppLock> lock;
    QString problemText;
    Gather gather;
    Open open;
};

} // namespace zorv::ui
