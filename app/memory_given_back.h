#pragma once

#include <QObject>
#include <QTimer>

namespace zorv::ui {

// What the program's threads freed goes back to the system now and then. Each of its hundred or
// so threads allocates from a heap of its own, and the C library keeps what a thread freed in
// that heap, resident, for the thread's next allocations (on purpose: the render threads free
// and take a megabyte again every frame); a heap whose thread went quiet, or whose top is held
// by one block still in use, keeps its free pages for good. Over a wall of sixteen machines with
// a device dropped or cut every minute the blocks in use stayed at 132 MiB for half an hour
// while the anonymous resident size grew from 247 to 287 MiB, and the hundred heaps held 214 of
// their 351 MiB free. Every `every` milliseconds the free pages of every heap are given back; a
// thread that takes them again meets fresh pages once.
class MemoryGivenBack : public QObject {
    Q_OBJECT

public:
    explicit MemoryGivenBack(int every, QObject* parent = nullptr);

    // Gives the free pages of every heap back now.
    static void giveBack();

private:
    QTimer timer;
};

} // namespace zorv::ui
