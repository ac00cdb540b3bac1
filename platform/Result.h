#pragma once

#include <QString>

namespace platform {

// What an operation that can fail gives back: done, or the message to show the operator. Errors
// are values here: no exception crosses a signal or a slot, so the handler that gets a failure
// shows it (ShowErrorBox) and ends at the failing step.
struct [[nodiscard]] TResult {
    bool ok = true;
    QString message; // empty when ok

    static TResult Done() { return {}; }
    static TResult Failed(const QString& message) { return {false, message}; }
};

} // namespace platform
