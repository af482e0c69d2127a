#include "platform/ems/ems.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rts/ascii.h"
#include "platform/rts/write_all.h"

namespace ems {
namespace {

inline constexpr int MaxHandles = 255;  // handles 1..255
inline constexpr std::uint32_t NoPage = UINT32_MAX;

// How a window shows its page: as its own copy of the page's bytes, written
// back when the window is given another page, or, for a page that two
// windows show at once, as a mapping of a shared slot that holds the page's
// bytes while any window shows it.
enum class WindowKind { Empty, Copy, Shared };

struct Window {
    std::uint32_t page = NoPage;
    WindowKind kind = WindowKind::Empty;
    int slot = -1;  // the shared slot a Shared window maps
};

struct Driver {
    DriverSettings settings;
    bool installed = false;
    unsigned char* pool = nullptr;  // poolPages pages of private memory
    std::size_t poolBytes = 0;
    unsigned char* frame = nullptr;  // the four windows, one after the other
    // Shared memory of one page per window, mapped into every window that
    // shows the slot's page; reserved when a page is first shown twice.
    unsigned char* slots = nullptr;
    std::array<std::uint32_t, PhysicalPages> slotPage{NoPage, NoPage, NoPage, NoPage};
    // Pool pages of each handle (index handle - 1), in logical page order.
    std::array<std::optional<std::vector<std::uint32_t>>, MaxHandles> handles;
    std::vector<std::uint32_t> freePages;  // pool pages owned by no handle
    // Pool pages written since they were last cleared: a released page is
    // cleared when a handle gets it again, so that a release, as at the end
    // of a program, costs no system call.
    std::vector<bool> written;
    std::array<Window, PhysicalPages> windows{};
    std::uint64_t driverCalls = 0;
    std::uint64_t systemCalls = 0;
};

Driver& TheDriver();

unsigned char* WindowAt(Driver& d, int window) { return d.frame + window * PageBytes; }
unsigned char* PoolPage(Driver& d, std::uint32_t page) { return d.pool + std::size_t{page} * PageBytes; }
unsigned char* SlotAt(Driver& d, int slot) { return d.slots + slot * PageBytes; }

// Puts fresh private memory in a window's place, accessible or not. Its old
// contents are dropped, never written back.
void ReplaceWindow(Driver& d, int window, int protection, WindowKind kind) {
    ++d.systemCalls;
    // An accessible window is filled at once: the page is copied in next.
    int populate = protection == PROT_NONE ? 0 : MAP_POPULATE;
    void* at = mmap(WindowAt(d, window), PageBytes, protection,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE | populate, -1, 0);
    if (at == MAP_FAILED) std::abort();  // the frame's own addresses: only a broken host refuses
    d.windows[window] = Window{NoPage, kind};
}

// Makes a window inaccessible: it shows no page.
void ClearWindow(Driver& d, int window) { ReplaceWindow(d, window, PROT_NONE, WindowKind::Empty); }

// The window that shows page, other than besides, or -1.
int WindowShowing(const Driver& d, std::uint32_t page, int besides) {
    for (int w = 0; w < PhysicalPages; ++w) {
        if (w != besides && d.windows[w].page == page) return w;
    }
    return -1;
}

void WritePoolPage(Driver& d, std::uint32_t page, const unsigned char* bytes) {
    std::memcpy(PoolPage(d, page), bytes, PageBytes);
    d.written[page] = true;
}

// A page never written since it was cleared is all zeros: those are written
// without reading the pool, whose memory the host then need not provide.
void ReadPoolPage(Driver& d, std::uint32_t page, unsigned char* bytes) {
    if (d.written[page]) {
        std::memcpy(bytes, PoolPage(d, page), PageBytes);
    } else {
        std::memset(bytes, 0, PageBytes);
    }
}

// Clears the written pages among pages, runs of neighbouring pages in one call.
void ClearWritten(Driver& d, const std::vector<std::uint32_t>& pages) {
    for (std::size_t first = 0; first < pages.size();) {
        std::size_t end = first + 1;
        if (!d.written[pages[first]]) {
            first = end;
            continue;
        }
        while (end < pages.size() && pages[end] == pages[end - 1] + 1 && d.written[pages[end]]) ++end;
        ++d.systemCalls;
        std::size_t bytes = (end - first) * PageBytes;
        if (madvise(PoolPage(d, pages[first]), bytes, MADV_DONTNEED) != 0)
            std::memset(PoolPage(d, pages[first]), 0, bytes);
        for (std::size_t k = first; k < end; ++k) d.written[pages[k]] = false;
        first = end;
    }
}

// The window lets go of its page, whose bytes go back to the pool: from its
// copy, or from its slot when no other window shows the slot.
void LetGo(Driver& d, int window) {
    Window& w = d.windows[window];
    if (w.page == NoPage) return;
    if (w.kind == WindowKind::Copy) {
        WritePoolPage(d, w.page, WindowAt(d, window));
    } else if (WindowShowing(d, w.page, window) < 0) {
        WritePoolPage(d, w.page, SlotAt(d, w.slot));
        d.slotPage[w.slot] = NoPage;
    }
    w.page = NoPage;
}

// Maps a slot into a window; false when the host refuses.
bool MapSlot(Driver& d, int window, int slot) {
    ++d.systemCalls;
    void* at = mremap(SlotAt(d, slot), 0, PageBytes, MREMAP_MAYMOVE | MREMAP_FIXED, WindowAt(d, window));
    if (at == MAP_FAILED) {
        ClearWindow(d, window);
        return false;
    }
    d.windows[window] = Window{d.slotPage[slot], WindowKind::Shared, slot};
    return true;
}

// The shared slots, reserved on first use; false when the host refuses.
bool ReserveSlots(Driver& d) {
    if (d.slots != nullptr) return true;
    ++d.systemCalls;
    void* shared = mmap(nullptr, PhysicalPages * PageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    d.slots = static_cast<unsigned char*>(shared);
    return true;
}

// Shows page in a window that another window shows already: both map one slot.
bool SharePage(Driver& d, int window, int other, std::uint32_t page) {
    int slot = d.windows[other].slot;
    if (d.windows[other].kind == WindowKind::Copy) {
        if (!ReserveSlots(d)) return false;
        LetGo(d, other);
        slot = 0;
        while (d.slotPage[slot] != NoPage) ++slot;  // a slot per window: one is free
        ReadPoolPage(d, page, SlotAt(d, slot));
        d.slotPage[slot] = page;
        if (!MapSlot(d, other, slot)) {
            d.slotPage[slot] = NoPage;  // the pool holds the bytes still
            return false;
        }
    }
    if (MapSlot(d, window, slot)) return true;
    if (WindowShowing(d, page, window) < 0) {
        WritePoolPage(d, page, SlotAt(d, slot));
        d.slotPage[slot] = NoPage;
    }
    return false;
}

bool ShowPage(Driver& d, int window, std::uint32_t page) {
    LetGo(d, window);
    int other = WindowShowing(d, page, window);
    if (other >= 0) return SharePage(d, window, other, page);
    if (d.windows[window].kind != WindowKind::Copy) ReplaceWindow(d, window, PROT_READ | PROT_WRITE, WindowKind::Copy);
    ReadPoolPage(d, page, WindowAt(d, window));
    d.windows[window].page = page;
    return true;
}

// A word for the user on standard error, waited on where another program set
// it non-blocking, so that it is not lost.
void SayOnStandardError(std::string_view line) { (void)rts::WriteAll(STDERR_FILENO, line); }

bool HostPagesFit() {
    long hostPage = sysconf(_SC_PAGESIZE);
    return hostPage > 0 && PageBytes % static_cast<std::uint32_t>(hostPage) == 0;
}

// Without room for its memory (a limit of the address space) the driver is
// not installed, and programs run as on a machine without one; the user is
// told why.
void SayNoRoom(const DriverSettings& settings) {
    // Made without the heap, as memory is what ran out.
    std::array<char, 160> line{};
    std::snprintf(line.data(), line.size(), "No EMS: the pool of %u pages cannot be reserved (%s)\r\n",
                  unsigned{settings.poolPages}, std::strerror(errno));
    SayOnStandardError(line.data());
}

void Install(Driver& d, const DriverSettings& settings) {
    if (d.pool != nullptr) munmap(d.pool, d.poolBytes);
    unsigned char* frame = d.frame;  // the windows' addresses stay for good
    unsigned char* slots = d.slots;
    d = Driver{};
    d.settings = settings;
    d.frame = frame;
    d.slots = slots;
    if (!settings.installed || !HostPagesFit()) return;
    if (d.frame == nullptr) {
        // Reserved inaccessible: every window starts out showing no page.
        void* windows =
            mmap(nullptr, PhysicalPages * PageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (windows == MAP_FAILED) {
            SayNoRoom(settings);
            return;
        }
        d.frame = static_cast<unsigned char*>(windows);
    } else {
        for (int w = 0; w < PhysicalPages; ++w) ClearWindow(d, w);
    }
    d.poolBytes = std::size_t{settings.poolPages} * PageBytes;
    if (d.poolBytes > 0) {
        void* pool =
            mmap(nullptr, d.poolBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (pool == MAP_FAILED) {
            SayNoRoom(settings);
            return;
        }
        // Large pages where the host offers them: far fewer page faults, and
        // fewer misses of the address cache, for the pages a heap fills.
        madvise(pool, d.poolBytes, MADV_HUGEPAGE);
        d.pool = static_cast<unsigned char*>(pool);
    }
    // Lowest pages are handed out first.
    for (std::uint32_t page = settings.poolPages; page > 0; --page) d.freePages.push_back(page - 1);
    d.written.assign(settings.poolPages, false);
    d.installed = true;
    d.systemCalls = 0;
}

Driver& TheDriver() {
    static Driver* driver = [] {
        auto* d = new Driver;  // lives to the very end: exit actions use it
        Install(*d, SettingsFromEnvironment());
        return d;
    }();
    return *driver;
}

// The driver on each function call; nullptr when none is installed.
Driver* CalledDriver() {
    Driver& d = TheDriver();
    if (!d.installed) return nullptr;
    ++d.driverCalls;
    return &d;
}

std::vector<std::uint32_t>* HandlePages(Driver& d, std::uint16_t handle) {
    if (handle == 0 || handle > MaxHandles || !d.handles[handle - 1]) return nullptr;
    return &*d.handles[handle - 1];
}

std::optional<std::uint32_t> WholeNumber(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

DriverSettings SettingsFromEnvironment() {
    DriverSettings settings;
    const char* absent = std::getenv("EMS_ABSENT");
    settings.installed = absent == nullptr || std::string_view(absent).empty() ||
                         std::string_view(absent) == "0";
    const char* pagesText = std::getenv("EMS_PAGES");
    auto pages = WholeNumber(pagesText);
    if (pages && *pages <= MaxPoolPages) {
        settings.poolPages = *pages;
    } else if (pagesText != nullptr && *pagesText != '\0') {
        // Said once a run, however often the settings are read.
        static const bool told = [pagesText] {
            SayOnStandardError("EMS_PAGES=" + std::string(pagesText) + " is not a number in 0.." +
                               std::to_string(MaxPoolPages) + "; " + std::to_string(DefaultPoolPages) +
                               " pages are used\r\n");
            return true;
        }();
        (void)told;
    }
    return settings;
}

void InstallDriver(const DriverSettings& settings) { Install(TheDriver(), settings); }

bool DeviceOpens(std::string_view name) {
    if (!TheDriver().installed || name.size() != DeviceName.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (rts::UpperAscii(name[i]) != DeviceName[i]) return false;
    }
    return true;
}

Status GetPageFrame(std::uint16_t& segment) {
    if (CalledDriver() == nullptr) return StatusInternalError;
    segment = FrameSegment;
    return StatusOk;
}

Status GetUnallocatedPages(std::uint16_t& freePages, std::uint16_t& totalPages) {
    Driver* d = CalledDriver();
    if (d == nullptr) return StatusInternalError;
    auto clamp = [](std::size_t n) { return static_cast<std::uint16_t>(n > 0xFFFF ? 0xFFFF : n); };
    freePages = clamp(d->freePages.size());
    totalPages = clamp(d->settings.poolPages);
    return StatusOk;
}

Status AllocatePages(std::uint16_t pages, std::uint16_t& handle) {
    Driver* d = CalledDriver();
    if (d == nullptr) return StatusInternalError;
    if (pages == 0) return StatusZeroPages;
    if (pages > d->settings.poolPages) return StatusTooManyPagesTotal;
    if (pages > d->freePages.size()) return StatusTooManyPagesFree;
    int slot = 0;
    while (slot < MaxHandles && d->handles[slot]) ++slot;
    if (slot == MaxHandles) return StatusNoHandleLeft;
    std::vector<std::uint32_t> owned(d->freePages.end() - pages, d->freePages.end());
    std::reverse(owned.begin(), owned.end());
    ClearWritten(*d, owned);
    d->freePages.resize(d->freePages.size() - pages);
    d->handles[slot] = std::move(owned);
    handle = static_cast<std::uint16_t>(slot + 1);
    return StatusOk;
}

Status MapPage(std::uint8_t physicalPage, std::uint16_t logicalPage, std::uint16_t handle) {
    Driver* d = CalledDriver();
    if (d == nullptr) return StatusInternalError;
    auto* pages = HandlePages(*d, handle);
    if (pages == nullptr) return StatusInvalidHandle;
    if (physicalPage >= PhysicalPages) return StatusPhysicalPageRange;
    if (logicalPage >= pages->size()) return StatusLogicalPageRange;
    std::uint32_t poolPage = (*pages)[logicalPage];
    if (d->windows[physicalPage].page == poolPage) return StatusOk;
    if (ShowPage(*d, physicalPage, poolPage)) return StatusOk;
    ClearWindow(*d, physicalPage);
    return StatusInternalError;
}

Status ReleasePages(std::uint16_t handle) {
    Driver* d = CalledDriver();
    if (d == nullptr) return StatusInternalError;
    auto* pages = HandlePages(*d, handle);
    if (pages == nullptr) return StatusInvalidHandle;
    for (std::uint32_t poolPage : *pages) {
        // A window still showing a released page shows nothing of it any
        // more, and its bytes never reach the pool again. A window with a
        // copy of its own keeps that memory for its next page; a window on a
        // shared slot is cleared, as the slot will hold other pages.
        for (int w = 0; w < PhysicalPages; ++w) {
            Window& window = d->windows[w];
            if (window.page == poolPage && window.kind == WindowKind::Copy) window.page = NoPage;
            if (window.page == poolPage) ClearWindow(*d, w);
            if (d->slotPage[w] == poolPage) d->slotPage[w] = NoPage;
        }
        d->freePages.push_back(poolPage);
    }
    d->handles[handle - 1].reset();
    return StatusOk;
}

unsigned char* SegmentAddress(std::uint16_t segment) {
    Driver& d = TheDriver();
    constexpr std::uint32_t frameParagraphs = PhysicalPages * PageBytes / 16;
    if (!d.installed || segment < FrameSegment || static_cast<std::uint32_t>(segment - FrameSegment) >= frameParagraphs) {
        return nullptr;
    }
    return d.frame + static_cast<std::uint32_t>(segment - FrameSegment) * 16;
}

std::uint64_t DriverCalls() { return TheDriver().driverCalls; }
std::uint64_t SystemCalls() { return TheDriver().systemCalls; }

}  // namespace ems
