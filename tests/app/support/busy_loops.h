#pragma once

#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

// Busy loops (a shell's endless loop each) that load the machine for as long as the object
// lives: on the processors named (taskset's list, "0,1") or, without a list, wherever the
// system puts them.
class BusyLoops {
public:
    explicit BusyLoops(int count, const QString& cores = {});
    ~BusyLoops();
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> loops;
};
