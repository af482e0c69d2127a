#pragma once
// What the parts of the PC's DOS share: the places of its own data, the
// simulated cost of its work, and the open files of the system file table.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc/dos_kernel.h"

namespace pc {

using dos::DosError;

// Offsets in DOS's data segment.
inline constexpr std::uint16_t DataCurrentPsp = 0x0010;
inline constexpr std::uint16_t DataDta = 0x0012;
inline constexpr std::uint16_t DataBreakFlag = 0x0016;
inline constexpr std::uint16_t DataLastExit = 0x0018;

constexpr FarPtr DataAt(std::uint16_t offset) { return MakeFar(DosDataSegment, offset); }

// Simulated work of DOS, in timer input clocks.
inline constexpr std::uint64_t ServiceClocks = 100;
inline constexpr std::uint64_t DiskByteClocks = 1;
inline constexpr std::uint64_t DiskAccessClocks = 2000;

inline constexpr std::uint16_t Dos3 = 0x0300;
inline constexpr int CritRetryLimit = 3;

// DeviceUnattached: a port with nothing on it (LPT2, LPT3, AUX, COM1 to COM4).
enum DosDevice : int { DeviceNone = 0, DeviceCon, DeviceNul, DevicePrn, DeviceUnattached };

// A disk file's bytes on their way between the host and the PC's memory: a
// write's, taken from memory before the disk's time passes, or a read's. A
// handle opened read-only reads ahead in blocks and keeps the last one, so
// that reads that follow are served from it. What it keeps is never more than
// the file held when it was read, so a read past its end goes to the host and
// sees what the file has grown by since. Any write or truncation through this
// DOS drops every kept block. Bytes another process rewrites in place meanwhile
// are seen once reading leaves the block, as no order between the two was
// promised.
struct FileBlock {
    static constexpr std::uint32_t Capacity = 0x10000;  // the largest transfer fits
    static constexpr std::uint32_t ReadAheadBytes = Capacity;

    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t start = 0;    // the file position of bytes[0]
    std::uint32_t held = 0;     // bytes kept from start on, for a read-only handle
    std::uint64_t changes = 0;  // the DOS's count of file changes when they were read

    std::uint8_t* Bytes() {
        if (!bytes) bytes = std::make_unique_for_overwrite<std::uint8_t[]>(Capacity);
        return bytes.get();
    }
    bool Holds(std::uint32_t position, std::uint32_t count, std::uint64_t changesNow) const {
        return changes == changesNow && position >= start &&
               std::uint64_t{position} + count <= std::uint64_t{start} + held;
    }
};

struct DosKernel::OpenFile {
    DosDevice device = DeviceNone;
    dos::RecordFile file;
    std::uint32_t position = 0;
    bool readOnly = false;
    FileBlock block;
    int references = 0;
    std::string typed;      // console input read as a line and not yet given
    bool endTyped = false;  // Ctrl+Z ended that line: the next read gives nothing
};

struct DosKernel::Search {
    dos::SearchRec rec;
    bool inRoot = false;
};

}  // namespace pc
