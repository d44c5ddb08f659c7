#pragma once

#include <cstdlib>

namespace zorv::platform::x11 {

// An xcb reply or event, freed with the C library's free when it goes.
template <typename T>
struct Freed {
    T* value = nullptr;
    ~Freed() { std::free(value); }
    Freed(T* value) : value(value) {}
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

} // namespace zorv::platform::x11
