// Inside the layer: work over the rows of a large picture shared with a second processor.
// Platform code only.
#pragma once

#include <system_error>
#include <thread>

// Runs work(first, end) over rows 0..rows-1: when worth it, the lower half on a thread of its
// own while the caller does the upper; on the caller's thread alone when it is not, or when
// no thread can be had. The halves must not touch the same memory.
template <typename Work>
void SplitRows(int rows, bool worthIt, const Work& work)
{
    if (!worthIt || rows < 2) {
        work(0, rows);
        return;
    }
    std::thread lower;
    try {
        lower = std::thread([&work, rows] { work(rows / 2, rows); });
    } catch (const std::system_error&) {
        work(0, rows);
        return;
    }
    work(0, rows / 2);
    lower.join();
}
