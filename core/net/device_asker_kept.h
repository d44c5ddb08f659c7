#pragma once

#include <QObject>

#include <utility>

namespace zorv::core::detail {

// One value kept as a child of a QObject (a network reply, as a rule), so that the value
// lives exactly as long as that object and is destroyed with it.
template <typename T>
class Kept : public QObject {
public:
    Kept(T kept, QObject* parent) : QObject(parent), value(std::move(kept)) {}
    T value;
};

} // namespace zorv::core::detail
