#include "app/memory_given_back.h"

#include <malloc.h>

namespace zorv::ui {

MemoryGivenBack::MemoryGivenBack(int every, QObject* parent)
    : QObject(parent)
{
    timer.setInterval(every);
    connect(&timer, &QTimer::timeout, this, &MemoryGivenBack::giveBack);
    timer.start();
}

void MemoryGivenBack::giveBack()
{
    // Each heap's top down to nothing kept, and the whole pages of its free blocks, in every heap.
    malloc_trim(0);
}

} // namespace zorv::ui
