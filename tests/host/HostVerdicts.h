#pragma once

#include <cstdio>
#include <string>

// The verdict of one check in a host program: "ok" or "FAIL" and what was
// checked on a line of its own, with the failures counted for the exit status.
// Free of the framework, so that the probes on plain host libraries share it.
namespace HostChecks
{
inline int failures = 0;

inline void check (bool condition, const std::string& what)
{
    std::printf ("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
    std::fflush (stdout);
    if (! condition)
        ++failures;
}
} // namespace HostChecks
