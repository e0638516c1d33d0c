#pragma once

#include <cstdio>
#include <string>

// The verdict of one check in a host program: "ok" or "FAIL" and what was
// checked on a line of its own, with the failures counted for the exit status.
// Free of the framework, so that the probes on plain host libraries share it.
namespace HostChecks
{
inline int failures = 0;
// Set by modes that run many instances, so that only failures and their own
// summary lines are printed.
inline bool quietPasses = false;

inline void check (bool condition, const std::string& what)
{
    if (condition && quietPasses)
        return;
    std::printf ("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
    std::fflush (stdout);
    if (! condition)
        ++failures;
}
} // namespace HostChecks
