#pragma once

#include "core/store/own_kvm.h"

#include <QtGlobal>

namespace zorv::core {

// A KVM record as a box read it, with the wall's count of its password changes then: work on
// it is refused when either moved on meanwhile.
struct KvmSeen {
    OwnKvm kvm;
    qint64 passwordChanges = 0;
};

} // namespace zorv::core
