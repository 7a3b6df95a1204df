#include "collection/decodeahead.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>

CDecodeAhead::CDecodeAhead(const std::vector<CString>& paths, const std::vector<bool>& wanted, int workers, Decoder decode, Hooks hooks)
    : m_decode(decode), m_hooks(hooks)
{
    m_pictures.resize(paths.size());
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Picture& picture = m_pictures[i];
        if (i < wanted.size() && wanted[i]) {
            picture.path = paths[i];
            picture.state = State::kWaiting;
            ++waiting;
        } else {
            picture.allocated = true;
        }
    }
    AdvanceAllocationTurn();  // past any unwanted paths at the start
    m_aheadLimit = static_cast<std::size_t>(std::max(workers, 0)) + 1;
    // A worker more than there are pictures to decode ahead would only wait.
    const std::size_t ahead = m_hooks.startFirst ? waiting : waiting > 0 ? waiting - 1 : 0;
    std::size_t count = std::min(static_cast<std::size_t>(std::max(workers, 0)), ahead);
    // Room for every worker before the first starts: the vector growing between two starts
    // could throw with a thread running that nobody would join.
    try {
        m_workers.reserve(count);
    } catch (const std::bad_alloc&) {
        count = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        try {
            m_workers.emplace_back(&CDecodeAhead::Work, this);
        } catch (const std::system_error&) {
            break;  // fewer helpers; Take decodes whatever is left itself
        }
    }
}

CDecodeAhead::~CDecodeAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    for (Picture& picture : m_pictures) {
        if (picture.state == State::kDecoded && picture.dib)
            GlobalFree(picture.dib);
    }
}

int CDecodeAhead::WorkersForThisMachine()
{
    // The environment may set the number, 0 meaning that the flow decodes by itself: for
    // measuring, and for a user who wants the other cores left alone.
    if (const char* given = std::getenv("TESSELLA_DECODE_WORKERS")) {
        char* end = nullptr;
        const long workers = std::strtol(given, &end, 10);
        if (end != given && *end == '\0' && workers >= 0 && workers <= kMostWorkers)
            return static_cast<int>(workers);
    }
    // The flow's own thread waits for them rather than decode, so that it answers its user
    // at once; it makes and paints the windows beside them.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(count, 1, kMostWorkers);
}

PackedDib CDecodeAhead::Take(std::size_t index, JpegFailure* failure)
{
    *failure = JpegFailure::kNone;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (index >= m_pictures.size() || index < m_nextToTake)
        return nullptr;
    // Pictures the flow passed over are given up, so that no block waits for them in turn.
    for (std::size_t i = m_nextToTake; i < index; ++i) {
        if (m_pictures[i].state == State::kWaiting) {
            m_pictures[i].state = State::kUnwanted;
            PassAllocation(i);
        }
    }
    m_nextToTake = index;
    m_changed.notify_all();

    for (;;) {
        Picture& picture = m_pictures[index];
        switch (picture.state) {
        case State::kDecoded: {
            PackedDib dib = picture.dib;
            *failure = picture.failure;
            picture.dib = nullptr;
            picture.state = State::kTaken;
            m_nextToTake = index + 1;
            lock.unlock();
            m_changed.notify_all();
            return dib;
        }
        case State::kWaiting:
            picture.state = State::kDecoding;
            DecodeForTaker(lock, index);
            break;
        case State::kDecoding: {
            std::size_t later = 0;
            if (ClaimNext(&later, true))
                DecodeForTaker(lock, later);
            else
                m_changed.wait(lock);
            break;
        }
        case State::kUnwanted:
        case State::kTaken:
            return nullptr;
        }
    }
}

bool CDecodeAhead::IsReady(std::size_t index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return index >= m_pictures.size() || m_pictures[index].state == State::kDecoded || m_pictures[index].state == State::kUnwanted
        || m_pictures[index].state == State::kTaken;
}

void CDecodeAhead::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        std::size_t index = 0;
        if (ClaimNext(&index, false)) {
            Decode(lock, index);
            continue;
        }
        bool anyWaiting = std::any_of(m_pictures.begin() + static_cast<std::ptrdiff_t>(m_nextToTake), m_pictures.end(),
                                      [](const Picture& picture) { return picture.state == State::kWaiting; });
        if (!anyWaiting)
            return;
        m_changed.wait(lock);
    }
}

bool CDecodeAhead::ClaimNext(std::size_t* index, bool forTaker)
{
    // The taker decodes only while it would otherwise wait, and takes that block soon; it
    // does not count against the workers' room, or a worker would wait for the taker to
    // finish a decode the worker could have run beside it.
    const std::size_t limit = m_aheadLimit + (forTaker ? 1 : 0);
    std::size_t counted = 0;
    for (std::size_t i = m_nextToTake; i < m_pictures.size() && counted < limit; ++i) {
        Picture& picture = m_pictures[i];
        if (picture.state == State::kUnwanted || i == m_takerDecoding)
            continue;
        // Started with the program, the first picture is decoded alone: beside the start-up
        // it is what the user waits for, and the decodes after it would only slow it down.
        if (counted > 0 && m_hooks.startFirst && !m_firstDecoded && !forTaker)
            return false;
        ++counted;
        if (picture.state == State::kWaiting) {
            picture.state = State::kDecoding;
            *index = i;
            return true;
        }
    }
    return false;
}

void CDecodeAhead::Decode(std::unique_lock<std::mutex>& lock, std::size_t index)
{
    // Read in place, not copied: a copy could throw on a worker, where nothing catches it.
    // The paths do not change once the workers have started.
    const char* path = m_pictures[index].path;
    lock.unlock();
    AllocationTurn turn{this, index};
    JpegFailure failure = JpegFailure::kNone;
    PackedDib dib = m_decode(path, &failure, &CDecodeAhead::AllocateInTurn, &turn);
    lock.lock();
    PassAllocation(index);
    Picture& picture = m_pictures[index];
    picture.dib = dib;
    picture.failure = failure;
    picture.state = State::kDecoded;
    m_firstDecoded = true;
    m_changed.notify_all();
    if (m_hooks.decoded) {
        lock.unlock();
        m_hooks.decoded(m_hooks.context);
        lock.lock();
    }
}

void CDecodeAhead::DecodeForTaker(std::unique_lock<std::mutex>& lock, std::size_t index)
{
    m_takerDecoding = index;
    Decode(lock, index);
    m_takerDecoding = kNobody;
}

PackedDib CDecodeAhead::AllocateInTurn(void* context, DWORD width, DWORD height, WORD bitCount)
{
    auto* turn = static_cast<AllocationTurn*>(context);
    CDecodeAhead* self = turn->owner;
    {
        std::unique_lock<std::mutex> lock(self->m_mutex);
        self->m_changed.wait(lock, [&] { return self->m_stopping || self->m_nextToAllocate >= turn->index; });
        if (self->m_stopping)
            return nullptr;
    }
    PackedDib dib = self->m_hooks.allocate ? self->m_hooks.allocate(self->m_hooks.context, turn->index, width, height, bitCount)
                                           : AllocBlankDib(width, height, bitCount);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->PassAllocation(turn->index);
    }
    self->m_changed.notify_all();
    return dib;
}

void CDecodeAhead::PassAllocation(std::size_t index)
{
    m_pictures[index].allocated = true;
    AdvanceAllocationTurn();
}

void CDecodeAhead::AdvanceAllocationTurn()
{
    while (m_nextToAllocate < m_pictures.size() && m_pictures[m_nextToAllocate].allocated)
        ++m_nextToAllocate;
}
