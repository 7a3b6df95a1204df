// A figure of this process's from /proc/self/status, for tests and benchmarks that read memory.
#pragma once

#include <fstream>
#include <string>

namespace fixture {

// The value in KiB of a field such as "VmRSS:" or "VmHWM:"; -1 when it cannot be read.
inline long ProcStatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

}  // namespace fixture
