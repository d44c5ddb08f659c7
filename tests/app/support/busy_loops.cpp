#include "support/busy_loops.h"

BusyLoops::BusyLoops(int count, const QString& cores)
{
    const QStringList loop{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("while :; do :; done")};
    for (int i = 0; i < count; ++i) {
        auto one = std::make_unique<QProcess>();
        if (cores.isEmpty())
            one->start(loop.first(), loop.mid(1));
        else
            one->start(QStringLiteral("taskset"), QStringList{QStringLiteral("-c"), cores} + loop);
        loops.push_back(std::move(one));
    }
}

BusyLoops::~BusyLoops()
{
    for (const auto& loop : loops) {
        loop->kill();
        loop->waitForFinished(5000);
    }
}
