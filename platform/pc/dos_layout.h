#pragma once
// Where DOS keeps its records in the PC's memory: the program segment
// prefix, the memory control block before every block, and the search
// record that find first and find next leave in the disk transfer area.
// Offsets are from the record's start.
#include <cstdint>

namespace pc {

// Program segment prefix: 256 bytes before the program's code.
inline constexpr std::uint16_t PspBytes = 0x100;
inline constexpr std::uint16_t PspMemoryTop = 0x02;
inline constexpr std::uint16_t PspTerminateVector = 0x0A;
inline constexpr std::uint16_t PspBreakVector = 0x0E;
inline constexpr std::uint16_t PspCritErrVector = 0x12;
inline constexpr std::uint16_t PspParent = 0x16;
inline constexpr std::uint16_t PspHandles = 0x18;
inline constexpr std::uint16_t PspEnvironment = 0x2C;
inline constexpr std::uint16_t PspStack = 0x2E;
inline constexpr std::uint16_t PspHandleCount = 0x32;
inline constexpr std::uint16_t PspHandleTable = 0x34;
inline constexpr std::uint16_t PspCommandTail = 0x80;  // a counted string ended by CR
inline constexpr std::uint16_t PspCommandTailBytes = 126;
inline constexpr int PspHandleSlots = 20;
inline constexpr std::uint8_t UnusedHandle = 0xFF;

// Memory control block: the paragraph before a block.
inline constexpr std::uint16_t McbType = 0x00;   // McbMiddle, or McbLast for the chain's last
inline constexpr std::uint16_t McbOwner = 0x01;  // PSP, 0 when free
inline constexpr std::uint16_t McbSize = 0x03;   // paragraphs, this one not counted
inline constexpr std::uint16_t McbName = 0x08;   // the owner's program name, NUL-padded
inline constexpr std::uint16_t McbNameBytes = 8;
inline constexpr std::uint8_t McbMiddle = 'M';
inline constexpr std::uint8_t McbLast = 'Z';

// Search record in the disk transfer area: the entry found.
inline constexpr std::uint16_t FoundAttribute = 0x15;
inline constexpr std::uint16_t FoundTime = 0x16;
inline constexpr std::uint16_t FoundDate = 0x18;
inline constexpr std::uint16_t FoundSize = 0x1A;  // a double word
inline constexpr std::uint16_t FoundName = 0x1E;  // ASCIIZ, NUL-padded
inline constexpr std::uint16_t FoundNameBytes = 13;

}  // namespace pc
