#pragma once

#include <cstdlib>

namespace zorv::fuzz {

// Ends the run as a finding when a rule the reader promises does not hold.
inline void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace zorv::fuzz
