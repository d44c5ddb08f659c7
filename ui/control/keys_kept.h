#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <set>
#include <vector>

namespace zorv::ui {

// The keys still held when a window gave a machine's keyboard back, program-wide: every
// window keeps them from its machine until they are let go, for at most one interval after
// control ended everywhere. GUI thread only.
class KeysKept : public QObject {
    Q_OBJECT
public:
    explicit KeysKept(int intervalMs = 60000, QObject* parent = nullptr);

    void keep(std::uint16_t usage);
    void release(std::uint16_t usage);
    // While paused (a window holds control), the kept keys are not forgotten.
    void pause();
    void resume();

    bool empty() const { return usages.empty(); }
    bool holds(std::uint16_t usage) const { return usages.count(usage) != 0; }
    std::vector<std::uint16_t> inOrder() const { return {usages.begin(), usages.end()}; }
    bool timing() const { return timer.isActive(); }

Q_SIGNALS:
    void changed();

private:
    std::set<std::uint16_t> usages;
    int pauses = 0;
    QTimer timer;
};

} // namespace zorv::ui
