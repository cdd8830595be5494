#pragma once

#include <exception>

// A silent abort: ends the current operation without any message (the user said No, a handler
// refused a scroll). The application's error handler passes it by without showing anything.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void Abort() { throw EAbort(); }
