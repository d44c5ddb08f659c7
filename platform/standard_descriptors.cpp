#include "platform/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zorv::platform {

void openClosedStandardDescriptors()
{
    for (int wanted = 0; wanted <= 2; ++wanted) {
        if (::fcntl(wanted, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest closed number is the one opened: this one, as those below it are open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0)
            return;
        if (opened != wanted) {
            ::dup2(opened, wanted);
            ::close(opened);
        }
    }
}

} // namespace zorv::platform
