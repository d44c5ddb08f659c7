#include "setup/descriptors.h"

#include <cerrno>
#include <unistd.h>

namespace zorv::setup {

Descriptor::~Descriptor()
{
    if (number >= 0)
        ::close(number);
}

bool writeAll(int to, const char* bytes, qint64 size)
{
    while (size > 0) {
        const ssize_t put = ::write(to, bytes, size_t(size));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        size -= put;
    }
    return true;
}

} // namespace zorv::setup
