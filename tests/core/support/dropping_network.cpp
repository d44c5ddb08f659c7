#include "dropping_network.h"

#include "search_network.h"

#include <QList>
#include <QStringList>

namespace zorv::test {

QString buildDroppingNetwork()
{
    const QList<QStringList> steps{
        {"link", "set", "lo", "up"},
        {"link", "add", "zd0", "type", "veth", "peer", "name", "zd1"},
        {"addr", "add", "10.78.0.1/24", "dev", "zd0"},
        {"link", "set", "zd0", "up"},
        {"link", "set", "zd1", "up"},
        {"neigh", "replace", droppingAddress, "lladdr", "02:00:00:00:00:02", "dev", "zd0", "nud", "permanent"},
    };
    return ipStepsFailure(steps);
}

} // namespace zorv::test
