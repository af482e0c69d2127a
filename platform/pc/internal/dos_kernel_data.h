#pragma once
// What the parts of the PC's DOS share: the places of its own data, the
// simulated cost of its work, and the open files of the system file table.
#include <cstdint>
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

struct DosKernel::OpenFile {
    DosDevice device = DeviceNone;
    dos::RecordFile file;
    std::uint32_t position = 0;
    int references = 0;
    std::string typed;      // console input read as a line and not yet given
    bool endTyped = false;  // Ctrl+Z ended that line: the next read gives nothing
};

struct DosKernel::Search {
    dos::SearchRec rec;
    bool inRoot = false;
};

}  // namespace pc
