#include "platform/ems/ems.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/rts/ascii.h"

namespace ems {
namespace {

inline constexpr int MaxHandles = 255;  // handles 1..255
inline constexpr std::uint32_t NoPage = UINT32_MAX;

struct Driver {
    DriverSettings settings;
    bool installed = false;
    int fd = -1;
    // A second open file of the pool (or fd again). Neighbouring windows map
    // through different open files, so the kernel never merges their mappings
    // into one that the next switch must split again.
    int oddFd = -1;
    unsigned char* frame = nullptr;  // the four windows, one after the other
    // Pool pages of each handle (index handle - 1), in logical page order.
    std::array<std::optional<std::vector<std::uint32_t>>, MaxHandles> handles;
    std::vector<std::uint32_t> freePages;  // pool pages owned by no handle
    std::array<std::uint32_t, PhysicalPages> shown{NoPage, NoPage, NoPage, NoPage};
    std::uint64_t driverCalls = 0;
    std::uint64_t systemCalls = 0;
};

Driver& TheDriver();

// Makes a window inaccessible: it shows no page.
void ClearWindow(Driver& d, int window) {
    ++d.systemCalls;
    void* at = mmap(d.frame + window * PageBytes, PageBytes, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) std::abort();
    d.shown[window] = NoPage;
}

bool HostPagesFit() {
    long hostPage = sysconf(_SC_PAGESIZE);
    return hostPage > 0 && PageBytes % static_cast<std::uint32_t>(hostPage) == 0;
}

void Install(Driver& d, const DriverSettings& settings) {
    if (d.oddFd >= 0 && d.oddFd != d.fd) close(d.oddFd);
    if (d.fd >= 0) close(d.fd);
    unsigned char* frame = d.frame;  // the windows' addresses stay for good
    d = Driver{};
    d.settings = settings;
    d.frame = frame;
    if (!settings.installed || !HostPagesFit()) return;
    if (d.frame == nullptr) {
        void* windows =
            mmap(nullptr, PhysicalPages * PageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (windows == MAP_FAILED) return;
        d.frame = static_cast<unsigned char*>(windows);
    }
    for (int w = 0; w < PhysicalPages; ++w) ClearWindow(d, w);
    d.fd = memfd_create("expanded memory", MFD_CLOEXEC);
    if (d.fd < 0) return;
    if (ftruncate(d.fd, static_cast<off_t>(settings.poolPages) * PageBytes) != 0) {
        close(d.fd);
        d.fd = -1;
        return;
    }
    std::string path = "/proc/self/fd/" + std::to_string(d.fd);
    d.oddFd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (d.oddFd < 0) d.oddFd = d.fd;
    // Lowest pages are handed out first.
    for (std::uint32_t page = settings.poolPages; page > 0; --page) d.freePages.push_back(page - 1);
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
        static const bool told = std::fprintf(stderr, "EMS_PAGES=%s is not a number in 0..%u; %u pages are used\r\n",
                                              pagesText, MaxPoolPages, unsigned{DefaultPoolPages}) >= 0;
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
    if (d->shown[physicalPage] == poolPage) return StatusOk;
    ++d->systemCalls;
    void* at = mmap(d->frame + physicalPage * PageBytes, PageBytes, PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_FIXED | MAP_POPULATE, physicalPage % 2 ? d->oddFd : d->fd, static_cast<off_t>(poolPage) * PageBytes);
    if (at == MAP_FAILED) {
        ClearWindow(*d, physicalPage);
        return StatusInternalError;
    }
    d->shown[physicalPage] = poolPage;
    return StatusOk;
}

Status ReleasePages(std::uint16_t handle) {
    Driver* d = CalledDriver();
    if (d == nullptr) return StatusInternalError;
    auto* pages = HandlePages(*d, handle);
    if (pages == nullptr) return StatusInvalidHandle;
    for (std::uint32_t poolPage : *pages) {
        // A window still showing a released page shows nothing any more.
        for (int w = 0; w < PhysicalPages; ++w) {
            if (d->shown[w] == poolPage) ClearWindow(*d, w);
        }
        d->freePages.push_back(poolPage);
    }
    // The pages come back cleared; runs of neighbouring pages in one call.
    for (std::size_t first = 0; first < pages->size();) {
        std::size_t end = first + 1;
        while (end < pages->size() && (*pages)[end] == (*pages)[end - 1] + 1) ++end;
        ++d->systemCalls;
        fallocate(d->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                  static_cast<off_t>((*pages)[first]) * PageBytes,
                  static_cast<off_t>(end - first) * PageBytes);
        first = end;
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
