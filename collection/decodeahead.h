// Decoding the open flow's pictures ahead of it, on the cores the user-interface thread
// leaves idle while it makes, shows and paints the windows.
#pragma once

#include "image/jpeg.h"
#include "platform/base/cstring.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// What the owner of a decode-ahead brings besides the paths.
struct DecodeAheadHooks {
    // Makes the block of the picture at index, in file order, as AllocBlankDib does: the
    // owner's judge of memory. Null makes blocks with AllocBlankDib itself.
    PackedDib (*allocate)(void* context, std::size_t index, DWORD width, DWORD height, WORD bitCount) = nullptr;
    // Told, on the thread that decoded it, each time a picture is ready to be taken.
    void (*decoded)(void* context) = nullptr;
    void* context = nullptr;
    // The flow comes later (it is still starting): a worker starts on the first picture too,
    // even when it is the only one, and the others wait until it is decoded.
    bool startFirst = false;
};

class CDecodeAhead {
public:
    // Starts decoding the paths marked wanted, in their order; the others are never touched.
    // The workers keep at most workers + 1 blocks decoded or being decoded ahead of the flow;
    // while the flow waits for one it may decode one more itself. With no workers every
    // picture is decoded by Take itself, exactly as the flow did on its own.
    // The decoder is the program's own unless a test brings one that behaves the same.
    using Decoder = PackedDib (*)(const char* path, JpegFailure* failure, JpegBlockAllocator allocate, void* context);
    using Hooks = DecodeAheadHooks;
    CDecodeAhead(const std::vector<CString>& paths, const std::vector<bool>& wanted, int workers, Decoder decode = &DecodeJpegQuietly,
        Hooks hooks = {});
    // Ends the workers and frees every block nobody took.
    ~CDecodeAhead();

    CDecodeAhead(const CDecodeAhead&) = delete;
    CDecodeAhead& operator=(const CDecodeAhead&) = delete;

    // The wanted picture at index, taken in increasing order: its block (the caller owns it)
    // and the message its decode owes. Blocks the calling thread without pumping messages,
    // and helps with a later picture meanwhile rather than sit idle.
    PackedDib Take(std::size_t index, JpegFailure* failure);
    // Whether Take would return at once for the picture at index: it is decoded, or is not
    // wanted. A flow that must stay responsive waits for the notifier instead of in Take.
    bool IsReady(std::size_t index);
    int WorkerCount() const { return static_cast<int>(m_workers.size()); }

    // One worker for each core this process may run on; or the number
    // TESSELLA_DECODE_WORKERS gives.
    static int WorkersForThisMachine();
    static constexpr int kMostWorkers = 64;

private:
    enum class State { kUnwanted, kWaiting, kDecoding, kDecoded, kTaken };
    struct Picture {
        CString path;
        State state = State::kUnwanted;
        bool allocated = false;  // its block was made, or will never be
        PackedDib dib = nullptr;
        JpegFailure failure = JpegFailure::kNone;
    };
    struct AllocationTurn {
        CDecodeAhead* owner;
        std::size_t index;
    };

    void Work();
    // The first waiting picture within the bound, claimed for the caller; false when none.
    bool ClaimNext(std::size_t* index, bool forTaker);
    // Decodes a claimed picture with the lock released, and records the result.
    void Decode(std::unique_lock<std::mutex>& lock, std::size_t index);
    void DecodeForTaker(std::unique_lock<std::mutex>& lock, std::size_t index);
    // Blocks are made in file order, so that a folder larger than memory runs out at the
    // same picture as a decode one after another would.
    static PackedDib AllocateInTurn(void* context, DWORD width, DWORD height, WORD bitCount);
    void PassAllocation(std::size_t index);
    void AdvanceAllocationTurn();

    Decoder m_decode;
    Hooks m_hooks;
    std::vector<Picture> m_pictures;
    std::size_t m_nextToTake = 0;
    std::size_t m_nextToAllocate = 0;
    std::size_t m_aheadLimit = 1;  // pictures from m_nextToTake the workers may claim
    static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
    std::size_t m_takerDecoding = kNobody;  // the picture the taker is decoding itself
    bool m_stopping = false;
    bool m_firstDecoded = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_workers;
};
