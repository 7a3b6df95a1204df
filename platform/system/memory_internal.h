// Inside the platform: large pixel memory in 2 MiB-aligned mappings that the kernel may back
// with huge pages, for window surfaces as for picture blocks. Fresh memory reads as zero.
#pragma once

#include "platform/base/windef.h"

void* MapLargeMemory(SIZE_T bytes, SIZE_T* mappedLength);
void UnmapLargeMemory(void* memory, SIZE_T mappedLength);
