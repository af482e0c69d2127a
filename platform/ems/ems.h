#pragma once
// The expanded-memory driver over host memory.
//
// The pool is host memory of PageBytes-sized pages; the page frame is four
// windows of PageBytes at fixed host addresses. Mapping a logical page copies
// its bytes into the window, and they go back to the pool when the window is
// given another page; a page released, or a driver installed afresh, takes
// nothing back from the windows. A page mapped into two windows at once is
// held in shared memory mapped into both, so both show one content. Released
// pages are cleared when a handle is given them again, so a release makes no
// system call unless a released page was shown in two windows.
//
// Every driver function returns the status the driver gives in AH: 0 for
// success, one of the Status codes below otherwise.
//
// Settings, read from the environment when the driver is first used:
//   EMS_PAGES   pages in the pool, 0..32768 (default 2048)
//   EMS_ABSENT  any value but "" or "0": no driver is installed
#include <cstdint>
#include <string_view>

namespace ems {

inline constexpr std::uint32_t PageBytes = 16384;
inline constexpr int PhysicalPages = 4;
inline constexpr std::uint16_t DefaultPoolPages = 2048;
inline constexpr std::uint32_t MaxPoolPages = 32768;
inline constexpr std::string_view DeviceName = "EMMXXXX0";
// The segment the page frame is reported at.
inline constexpr std::uint16_t FrameSegment = 0xE000;

enum Status : std::uint8_t {
    StatusOk = 0x00,
    StatusInternalError = 0x80,
    StatusInvalidHandle = 0x83,
    StatusNoHandleLeft = 0x85,
    StatusTooManyPagesTotal = 0x87,
    StatusTooManyPagesFree = 0x88,
    StatusZeroPages = 0x89,
    StatusLogicalPageRange = 0x8A,
    StatusPhysicalPageRange = 0x8B,
};

struct DriverSettings {
    bool installed = true;
    std::uint32_t poolPages = DefaultPoolPages;
};

// The settings the environment gives (see above). A value of EMS_PAGES that is
// not a whole number within 0..32768 leaves the default, and says so once on
// standard error.
DriverSettings SettingsFromEnvironment();

// Installs the driver afresh with these settings: every handle is gone and the
// windows show no page. Without a call the first use installs the driver with
// SettingsFromEnvironment().
void InstallDriver(const DriverSettings& settings);

// Whether the device of the given name opens, read-only, as a file: true for
// DeviceName (in any letter case) while the driver is installed.
bool DeviceOpens(std::string_view name);

// Function 41h: the segment of the page frame.
[[nodiscard]] Status GetPageFrame(std::uint16_t& segment);
// Function 42h: the pages not allocated to any handle, and all pages of the pool.
[[nodiscard]] Status GetUnallocatedPages(std::uint16_t& freePages, std::uint16_t& totalPages);
// Function 43h: a new handle owning the given number of pages.
[[nodiscard]] Status AllocatePages(std::uint16_t pages, std::uint16_t& handle);
// Function 44h: puts a logical page of the handle into physical page 0..3.
[[nodiscard]] Status MapPage(std::uint8_t physicalPage, std::uint16_t logicalPage, std::uint16_t handle);
// Function 45h: gives the handle's pages back to the pool.
[[nodiscard]] Status ReleasePages(std::uint16_t handle);

// The host address of a segment within the page frame (segment:0000), or
// nullptr for a segment outside it.
unsigned char* SegmentAddress(std::uint16_t segment);

// Counters for tests and benchmarks: driver functions called, and system calls
// the driver made, since the driver was installed.
std::uint64_t DriverCalls();
std::uint64_t SystemCalls();

}  // namespace ems
