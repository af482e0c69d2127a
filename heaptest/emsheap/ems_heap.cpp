#include "heaptest/emsheap/ems_heap.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "heaptest/emsheap/internal/free_list_index.h"
#include "platform/ems/ems.h"
#include "platform/rts/exit.h"
#include "platform/rts/heap.h"
#include "platform/rts/numbers.h"
#include "platform/rts/write_all.h"

namespace emsheap {
namespace {

inline constexpr EmsPtr ListPtr = MakeEmsPtr(0, FreeListOffset);

EmsHeapState state;

std::uint32_t EndOf(const EmsFreeEntry& e) { return static_cast<std::uint32_t>(e.offset) + e.size; }

FreeListIndex listIndex;

void EmsHeapFail(int code) {
    state.emsError = code;
    if (!state.emsHaltOnError) return;
    // Written at once, after whatever the program left in the C library's
    // buffers, and waited on where another program set the output non-blocking.
    std::fflush(nullptr);
    (void)rts::WriteAll(STDOUT_FILENO, "EMS heap error " + rts::DecimalText(code) + "\r\n");
    rts::Halt(1);
}

// The free list as it lies in page 0; entries are numbered from 1. The index
// follows every change of an entry's place, except for the block a merge
// grows while no merge has grown it in the entry's own place.
struct FreeList {
    unsigned char* bytes;

    EmsFreeEntry Get(std::uint16_t index) const {
        EmsFreeEntry e;
        std::memcpy(&e, bytes + (index - 1) * FreeEntryBytes, FreeEntryBytes);
        return e;
    }
    void Write(std::uint16_t index, const EmsFreeEntry& e) const {
        std::memcpy(bytes + (index - 1) * FreeEntryBytes, &e, FreeEntryBytes);
    }
    // Entry index leaves the list and the index: the last entry takes its
    // place. The caller then counts one entry less.
    void RemoveEntry(std::uint16_t index) const {
        if (index == state.freeCount) {
            listIndex.Remove(index);
            return;
        }
        Write(index, Get(state.freeCount));
        listIndex.Replace(index, state.freeCount);
    }
};
static_assert(sizeof(EmsFreeEntry) == FreeEntryBytes, "a free entry is page, offset and size");

// Maps the free list; false on a mapping failure.
bool MapList(FreeList& list) {
    list.bytes = EmsDeref(ListPtr);
    return list.bytes != nullptr;
}

// Merges the last entry B, not yet in the index, with the entries it
// touches. Each merge moves the grown entry to the new last place and scans
// again from there; once a scan has reached the first entry without a merge,
// B gives its space back to the never-used part of the page when it ends at
// FillPos. A merge with the entry just before B grows that entry where it
// is, in the list and in the index alike.
void MergeFreeEntry(const FreeList& list) {
    EmsFreeEntry b = list.Get(state.freeCount);
    bool indexed = false;  // whether the index holds B as the last entry
    std::uint16_t j = 0;
    while ((j = listIndex.LastTouching(state.freeCount - 1, b)) != 0) {
        EmsFreeEntry e = list.Get(j);
        b.offset = e.offset < b.offset ? e.offset : b.offset;
        b.size = static_cast<std::uint16_t>(e.size + b.size);
        if (indexed) listIndex.Remove(state.freeCount);
        --state.freeCount;  // B's slot
        indexed = j == state.freeCount;
        if (indexed) {
            listIndex.Change(j, b);
        } else {
            list.RemoveEntry(j);
        }
        list.Write(state.freeCount, b);
    }
    if (b.page == state.curPage && EndOf(b) == state.fillPos) {
        state.fillPos = static_cast<std::uint16_t>(state.fillPos - b.size);
        if (indexed) listIndex.Remove(state.freeCount);
        --state.freeCount;
        return;
    }
    if (!indexed) listIndex.Add(state.freeCount, b);
}

// Adds a free area to the list and merges it; false when the list is full or
// cannot be mapped.
bool AddFreeEntry(std::uint16_t page, std::uint16_t offset, std::uint16_t size) {
    if (size == 0) return true;
    if (state.freeCount >= state.maxFreeEntries) {
        EmsHeapFail(EmsErrorListFull);
        return false;
    }
    FreeList list{};
    if (!MapList(list)) return false;
    ++state.freeCount;
    list.Write(state.freeCount, {page, offset, size});
    MergeFreeEntry(list);
    return true;
}

// First fit in list order; true when an entry gave the block.
bool TakeFromFreeList(BlockPtr& p, std::uint16_t size, bool& failed) {
    FreeList list{};
    if (!MapList(list)) {
        failed = true;
        return false;
    }
    std::uint16_t i = listIndex.FirstFit(size);
    if (i == 0) return false;
    EmsFreeEntry e = list.Get(i);
    p = MakeEmsPtr(e.page, e.offset);
    if (e.size > size) {
        e.offset = static_cast<std::uint16_t>(e.offset + size);
        e.size = static_cast<std::uint16_t>(e.size - size);
        list.Write(i, e);
        listIndex.Change(i, e);
    } else {
        list.RemoveEntry(i);
        --state.freeCount;
    }
    return true;
}

// Whether a block given back can have been handed out: it lies within one page
// that is in use, clear of the free list and of the never-used part of the
// page being filled.
bool CanBeHandedOut(EmsPtr p, std::uint16_t size) {
    std::uint16_t page = PageOf(p);
    std::uint32_t offset = OffsetOf(p);
    std::uint32_t end = offset + size;
    if (page > state.curPage || offset > EmsPageSize || size > EmsPageSize) return false;
    if (size == 0) return true;
    if (end > EmsPageSize) return false;
    if (page == 0 && offset < state.dataStart) return false;
    return page != state.curPage || end <= state.fillPos;
}

}  // namespace

void EmsHeapStart() {
    rts::AddExitAction(EmsHeapClose);
    state = EmsHeapState{};
    state.emsPresent = ems::DeviceOpens(ems::DeviceName);
    if (state.emsPresent && ems::GetPageFrame(state.pageFrame) != ems::StatusOk) state.pageFrame = 0;
    state.frame = ems::SegmentAddress(state.pageFrame);
}

void EmsHeapOpen(std::uint32_t bytes, std::uint32_t listBytes) {
    if (!state.emsPresent || state.emsActive) return;
    std::uint64_t wanted = (static_cast<std::uint64_t>(bytes) + EmsPageSize - 1) / EmsPageSize;
    std::uint16_t pages = static_cast<std::uint16_t>(wanted > 0xFFFF ? 0xFFFF : wanted);
    std::uint16_t unallocated = 0;
    std::uint16_t total = 0;
    if (ems::GetUnallocatedPages(unallocated, total) != ems::StatusOk) unallocated = 0xFFFF;
    if (unallocated < pages) pages = unallocated;
    std::uint16_t handle = 0;
    if (ems::AllocatePages(pages, handle) != ems::StatusOk) {
        EmsHeapFail(EmsErrorAllocate);
        return;
    }
    state.emsHandle = handle;
    state.emsActive = true;
    state.pagesLeft = pages;
    state.curPage = 0;
    state.fillPos = FreeListOffset;
    state.freeCount = 0;
    state.useCounter = 0;
    state.slots.fill(PageSlot{});
    if (listBytes > MaxListBytes) listBytes = MaxListBytes;
    state.fillPos = static_cast<std::uint16_t>(state.fillPos + listBytes);
    state.dataStart = state.fillPos;
    state.maxFreeEntries = static_cast<std::uint16_t>(listBytes / FreeEntryBytes);
    listIndex.Reset();
}

void EmsHeapClose() {
    if (!state.emsActive) return;
    static_cast<void>(ems::ReleasePages(state.emsHandle));  // the result is ignored on purpose
    state.pagesLeft = 0;
    state.maxFreeEntries = 0;
    state.emsActive = false;
}

void EmsGetBlock(BlockPtr& p, std::uint16_t size) {
    if (!state.emsActive) {
        void* block = nullptr;
        rts::GetMem(block, size);
        p = reinterpret_cast<BlockPtr>(block);
        return;
    }
    p = 0;
    if (size == 0 || size > EmsPageSize) {
        EmsHeapFail(EmsErrorSize);
        return;
    }
    if (state.freeCount > 0) {
        bool failed = false;
        if (TakeFromFreeList(p, size, failed) || failed) return;
    }
    if (EmsPageSize - state.fillPos >= size) {
        p = MakeEmsPtr(state.curPage, state.fillPos);
        state.fillPos = static_cast<std::uint16_t>(state.fillPos + size);
        return;
    }
    if (state.pagesLeft <= 1) {
        EmsHeapFail(EmsErrorNoPage);
        return;
    }
    if (!AddFreeEntry(state.curPage, state.fillPos,
                      static_cast<std::uint16_t>(EmsPageSize - state.fillPos))) {
        return;
    }
    ++state.curPage;
    --state.pagesLeft;
    p = MakeEmsPtr(state.curPage, 0);
    state.fillPos = size;
}

void EmsFreeBlock(BlockPtr& p, std::uint16_t size) {
    if (!state.emsActive) {
        void* block = reinterpret_cast<void*>(p);
        rts::FreeMem(block, size);
        p = 0;
        return;
    }
    EmsPtr block = static_cast<EmsPtr>(p);
    if (p == 0 || p > UINT32_MAX || !CanBeHandedOut(block, size)) {
        EmsHeapFail(EmsErrorBadFree);
        return;
    }
    if (AddFreeEntry(PageOf(block), OffsetOf(block), size)) p = 0;
}

std::uint32_t EmsFreeBytes() {
    if (!state.emsActive) return static_cast<std::uint32_t>(rts::MemAvail());
    std::uint32_t bytes = state.pagesLeft * EmsPageSize - state.fillPos;
    FreeList list{};
    if (state.freeCount > 0 && MapList(list)) {
        for (std::uint16_t i = 1; i <= state.freeCount; ++i) bytes += list.Get(i).size;
    }
    return bytes;
}

std::uint32_t EmsLargestBlock() {
    if (!state.emsActive) return static_cast<std::uint32_t>(rts::MaxAvail());
    if (state.pagesLeft > 1) return EmsPageSize;
    std::uint32_t largest = EmsPageSize - state.fillPos;
    FreeList list{};
    if (state.freeCount > 0 && MapList(list)) {
        for (std::uint16_t i = 1; i <= state.freeCount; ++i) {
            std::uint32_t size = list.Get(i).size;
            if (size > largest) largest = size;
        }
    }
    return largest;
}

unsigned char* EmsDeref(EmsPtr p) {
    if (p == 0 || !state.emsActive) return nullptr;
    std::uint16_t page = PageOf(p);
    int slot = 0;
    while (slot < PageSlotCount && state.slots[slot].page != page) ++slot;
    if (slot == PageSlotCount) {
        slot = 0;
        for (int k = 1; k < PageSlotCount; ++k) {
            if (state.slots[k].stamp < state.slots[slot].stamp) slot = k;
        }
        if (ems::MapPage(static_cast<std::uint8_t>(slot), page, state.emsHandle) != ems::StatusOk) {
            // The window may no longer show its old page: it is mapped afresh when next used.
            state.slots[slot].page = NoPage;
            EmsHeapFail(EmsErrorMap);
            return nullptr;
        }
        state.slots[slot].page = page;
    }
    if (++state.useCounter == 0) {
        for (PageSlot& s : state.slots) s.stamp = 0;
    }
    state.slots[slot].stamp = state.useCounter;
    return state.frame + slot * EmsPageSize + OffsetOf(p);
}

bool EmsActive() { return state.emsActive; }
std::uint16_t FreeCount() { return state.freeCount; }
int EmsError() { return state.emsError; }
bool EmsHaltOnError() { return state.emsHaltOnError; }
void SetEmsHaltOnError(bool halt) { state.emsHaltOnError = halt; }

const EmsHeapState& EmsHeap() { return state; }

EmsFreeEntry FreeEntryAt(std::uint16_t index) {
    FreeList list{};
    if (index == 0 || index > state.freeCount || !MapList(list)) return {};
    return list.Get(index);
}

}  // namespace emsheap
