#pragma once

#include <QLoggingCategory>

#include <memory>
#include <utility>
#include <vector>

namespace zorv::ui {

// Start-up's own trail in the message log: each process-wide object as it is built ("built
// settings") and ended ("ended settings"). Off unless asked for with
// QT_LOGGING_RULES="zorv.start.debug=true".
Q_DECLARE_LOGGING_CATEGORY(startTrail)

// The process-wide objects of a run, kept in the order they were built and ended in the exact
// reverse, whether the run ends through the event loop or a step of the start ends it early.
class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime();
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    template <typename T>
    T& keep(const char* name, std::unique_ptr<T> object)
    {
        T& kept = *object;
        objects.push_back({name, std::shared_ptr<void>(std::move(object))});
        qCDebug(startTrail, "built %s", name);
        return kept;
    }
    template <typename T, typename... Arguments>
    T& make(const char* name, Arguments&&... arguments)
    {
        return keep(name, std::make_unique<T>(std::forward<Arguments>(arguments)...));
    }

    // Ends every object, the last built first.
    void end();

private:
    struct Kept {
        const char* name;
        std::shared_ptr<void> object;
    };
    std::vector<Kept> objects;
};

} // namespace zorv::ui
