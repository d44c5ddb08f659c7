#include "app/memory_given_back.h"

#include <QThreadPool>

#include <malloc.h>

namespace zorv::ui {

MemoryGivenBack::MemoryGivenBack(int every, QObject* parent)
    : QObject(parent)
{
    timer.setInterval(every);
    // Off the GUI thread: walking a hundred heaps' free blocks can outlast a frame.
    connect(&timer, &QTimer::timeout, this, [] { QThreadPool::globalInstance()->start(&MemoryGivenBack::giveBack); });
    timer.start();
}

void MemoryGivenBack::giveBack()
{
    // Each heap's top down to nothing kept, and the whole pages of its free blocks, in every heap.
    malloc_trim(0);
}

} // namespace zorv::ui
