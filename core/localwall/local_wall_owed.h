#pragma once

// How the wall keeps the answers it owes callers for a device (for the wall's own sources).

#include "core/localwall/local_wall.h"

namespace zorv::core {

// Keeps the caller's function as owed by the device and gives the function to hand to the
// driver: the driver's answer reaches the caller only while the device is still held as it
// was; once it is let go the caller had the letting-go error instead.
template <typename T>
std::function<void(base::Result<T>)> LocalWall::owedBy(Held& held, std::function<void(base::Result<T>)> answer)
{
    const quint64 number = nextNumber();
    auto caller = std::make_shared<std::function<void(base::Result<T>)>>(std::move(answer));
    held.owed[number] = [caller](base::Error error) { (*caller)(base::Result<T>(std::move(error))); };
    return [wall = QPointer<LocalWall>(this), id = held.id, number, caller](base::Result<T> result) {
        if (!wall)
            return;
        Held* now = wall->heldOf(id);
        if (!now || now->owed.erase(number) == 0)
            return;
        (*caller)(std::move(result));
    };
}

} // namespace zorv::core
