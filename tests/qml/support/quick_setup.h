#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QQmlEngine;

// What every QML test program of the module sets up for Qt Quick Test: Qt Quick on OpenGL, as
// the program draws, the module "Zorv" registered and found by its resources' prefix, and, where
// the test has one, its rig: made once the engine exists, reached from QML as `rig`, and gone
// before the application ends.
class QuickSetup : public QObject {
    Q_OBJECT

public:
    using MakeRig = std::function<std::unique_ptr<QObject>()>;

    explicit QuickSetup(MakeRig makeRig = {});
    ~QuickSetup() override;

public Q_SLOTS:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

protected:
    // What a test adds to the engine besides.
    virtual void engineReady(QQmlEngine& engine);

private:
    MakeRig makeRig;
    std::unique_ptr<QObject> rig;
};
