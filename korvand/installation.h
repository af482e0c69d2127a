#pragma once
// The KORVAND program: its command line, the refusal of a second copy, the
// pop-ups and the printer hook, the report and going resident; the toggle.
#include <cstdint>
#include <string_view>

#include "korvand/spooler.h"
#include "platform/pc/dos_kernel.h"

namespace korvand {

inline constexpr std::uint16_t ToggleHotKey = 0x080F;  // Alt with Tab
inline constexpr std::uint16_t MinBufferSize = 2;
inline constexpr char ModuleName[] = "KORVAND_";

// A whole number: leading spaces, an optional sign, decimal digits or $ and
// hexadecimal digits, nothing after. The low 16 bits of the value.
bool ParseWord(std::string_view text, std::uint16_t& number);

bool SetUpSpooler(SpoolerState& s);
void TogglePopup(SpoolerState& s);

// The program as the simulated PC loads it.
const pc::ProgramImage& KorvandImage();

}  // namespace korvand
