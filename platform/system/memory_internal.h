// Inside the platform: large pixel memory in 2 MiB-aligned mappings that the kernel may back
// with huge pages, for window surfaces as for picture blocks. Fresh memory reads as zero.
#pragma once

#include "platform/base/windef.h"

#include <string>

void* MapLargeMemory(SIZE_T bytes, SIZE_T* mappedLength);
void UnmapLargeMemory(void* memory, SIZE_T mappedLength);

// The room left under the memory limits of the cgroup a process is in and of every cgroup
// above it, cgroup v2 (memory.max, memory.current) and v1 (memory.limit_in_bytes,
// memory.usage_in_bytes) alike, from the process's /proc/<pid>/cgroup and mountinfo files
// (named here so that tests can bring their own). SIZE_MAX when no limit is set.
SIZE_T CgroupMemoryRoom(const std::string& cgroupFile = "/proc/self/cgroup",
    const std::string& mountInfoFile = "/proc/self/mountinfo");
