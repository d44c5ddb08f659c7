#pragma once

#include "base/error.h"

#include <optional>
#include <utility>
#include <variant>

namespace zorv::base {

// A value or the Error that kept it from being made. Callers test ok() first; value() of a
// failed Result and error() of a good one are programming errors.
template <typename T>
class Result {
public:
    Result(const T& value) : held(std::in_place_index<0>, value) {}
    Result(T&& value) : held(std::in_place_index<0>, std::move(value)) {}
    Result(Error&& error) : held(std::in_place_index<1>, std::move(error)) {}
    Result(const Error& error) : held(std::in_place_index<1>, error) {}

    bool ok() const { return held.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(held); }
    const T& value() const& { return std::get<0>(held); }
    // A Result that is about to go away hands its value over rather than a reference into
    // itself, so that `for (x : f().value())` and `const T& v = f().value()` hold a live value.
    T value() && { return std::get<0>(std::move(held)); }

    const Error& error() const { return std::get<1>(held); }
    Error&& takeError() { return std::get<1>(std::move(held)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T operator*() && { return std::move(*this).value(); }

private:
    std::variant<T, Error> held;
};

// Nothing on success, one Error on failure: the same meaning as std::optional<Error>
// (empty = done), and turned into one and back without loss.
template <>
class Result<void> {
public:
    Result() = default;
    Result(Error&& error) : failure(std::move(error)) {}
    Result(const Error& error) : failure(error) {}
    Result(std::optional<Error> maybe) : failure(std::move(maybe)) {}

    bool ok() const { return !failure.has_value(); }
    explicit operator bool() const { return ok(); }

    const Error& error() const { return *failure; }
    Error&& takeError() { return std::move(*failure); }

    operator std::optional<Error>() const& { return failure; }
    operator std::optional<Error>() && { return std::move(failure); }

private:
    std::optional<Error> failure;
};

} // namespace zorv::base
