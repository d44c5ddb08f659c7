#pragma once

#include <QRasterWindow>
#include <QTest>

namespace zorv::test {

// An empty window on the test's display that is made the active one, so that the keys the test
// presses through XTEST go to it and a key source over it may take them.
class KeyedWindow : public QRasterWindow {
public:
    // Shows it and waits until it is exposed and active; false when it does not become so.
    bool showActive()
    {
        resize(320, 200);
        show();
        requestActivate();
        return QTest::qWaitForWindowExposed(this) && QTest::qWaitFor([this] { return isActive(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace zorv::test
