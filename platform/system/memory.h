// Movable global memory blocks, standing in for the Windows global heap.
//
// A handle names a block whose address is fixed while it is locked (blocks never move here,
// but callers may only rely on the address between GlobalLock and GlobalUnlock). The lock
// count is kept as Windows keeps it. Unlike Windows, GlobalAlloc refuses a block the machine
// cannot back with real memory: Linux overcommits, and a block that is granted but cannot be
// touched would end the viewer later through the out-of-memory killer.
#pragma once

#include "platform/base/windef.h"

#include <cstdint>

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

// The lock count of a live block (0 for a null handle). Windows exposes it through
// GlobalFlags; tests use it to prove that every lock is matched.
UINT GlobalLockCount(HGLOBAL block);

// Blocks allocated and not yet freed in this process; tests use it to prove nothing leaks.
SIZE_T GlobalLiveBlockCount();

// A number no other block of this process has had or will have; 0 for a null handle. A
// freed block's handle may come back for a later block, its number never does, so what is
// kept about a block's contents can be told apart from a newcomer's.
std::uint64_t GlobalBlockSerial(HGLOBAL block);

// Blocks at least this large (one huge page) are mapped directly, 2 MiB-aligned, so that
// the kernel may back them with huge pages; smaller ones come from the C heap.
constexpr SIZE_T kGlobalLargeBlockBytes = SIZE_T{2} << 20;

// The memory a new block may still take, in bytes, as the platform judges it: what the
// machine has free (MemAvailable, and the room under the memory limits of this process's
// cgroup and those above it), less a margin that keeps the desktop responsive (the larger
// of 256 MiB and 3 % of the machine's memory), less what is promised and not yet taken: the
// pages of large blocks not yet written (the kernel counts a page once it is touched, and a
// block is written long after it is granted), and what GlobalPromiseMemory holds. A test may
// impose its own figure for the free memory, from which every live block and every promise
// is taken; 0 restores the machine's.
SIZE_T GlobalAvailableBytes();
void SetGlobalMemoryLimitForTesting(SIZE_T bytes);

// Memory the program will take soon but has not touched yet (the surfaces of a window about
// to be made, blocks about to be decoded): judged against GlobalAvailableBytes and, when it
// fits, held back from every later judgement until the promise is withdrawn, when the memory
// has really been taken or never will be. Judging and promising are one step, so two threads
// cannot both be told that the same memory is free. FALSE when it does not fit.
BOOL GlobalPromiseMemory(SIZE_T bytes);
void GlobalWithdrawPromise(SIZE_T bytes);
SIZE_T GlobalPromisedBytes();

// Blocks another process can write into, as Windows's GMEM_SHARE once let DDE partners share
// a block. While an object of this class lives on a thread, every block that thread
// allocates is held in a memory file (memfd) rather than private memory; the block is judged,
// counted and freed as any other. Only the thread's own allocations are affected.
class CGlobalShareScope {
public:
    CGlobalShareScope();
    ~CGlobalShareScope();
    CGlobalShareScope(const CGlobalShareScope&) = delete;
    CGlobalShareScope& operator=(const CGlobalShareScope&) = delete;

private:
    bool m_bWasSharing;
};

// While an object of this class lives on a thread, whether each block the thread allocates is
// shared, as CGlobalShareScope shares it, is asked of the choice with the block's size once
// the block is judged to fit. What the choice claims besides (a promise) is
// then judged after the block, in the order the blocks are made.
class CGlobalShareChoice {
public:
    using Choice = BOOL (*)(void* context, SIZE_T bytes);
    CGlobalShareChoice(Choice share, void* context);
    ~CGlobalShareChoice();
    CGlobalShareChoice(const CGlobalShareChoice&) = delete;
    CGlobalShareChoice& operator=(const CGlobalShareChoice&) = delete;

    BOOL Share(SIZE_T bytes) const { return m_share(m_pContext, bytes); }

private:
    Choice m_share;
    void* m_pContext;
    const CGlobalShareChoice* m_pPrevious;
};

// The memory file of a shared block, handed to the caller, who closes it; the block keeps its
// mapping. -1 for a block that is not shared or whose file was already taken. The block's
// first page is its own: the file gets a copy of it now, and what another process writes
// there later reaches the block only through GlobalFetchSharedHead, from the given offset on,
// so that the owner keeps what it wrote before it (a picture's header) out of the other's reach.
int GlobalTakeShareFile(HGLOBAL block);
BOOL GlobalFetchSharedHead(HGLOBAL block, int file, SIZE_T from);

// For a process whose blocks another has judged already (the decoder, given a picture the
// viewer has made room for), which may not even read the machine's figures: large blocks are
// granted without judging them again, for the rest of the process's life.
void GlobalLeaveJudgementToAnotherProcess();

// A block over another process's memory file of the given size (the file stays the caller's);
// GlobalFree unmaps it. Null when the file cannot be mapped at that size.
HGLOBAL GlobalAttachShared(int file, SIZE_T bytes);
