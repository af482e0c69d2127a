#pragma once
// The small command interpreter of the session: runs KORVAND with the
// session's arguments, then prompts "C:\>" for KORVAND, COPY, TYPE, DIR and
// EXIT, in any letter case. A line that begins with Ctrl+Z (the end of
// console input) ends the session as EXIT does.
#include <string>

#include "platform/pc/dos_kernel.h"

namespace korvand {

pc::ProgramImage ShellImage(const std::string& korvandTail);

// Before the session ends: the resident spooler's buffer written out
// through its flush pop-up. Gives the bytes still held afterwards.
std::uint32_t FlushResidentSpooler(pc::Process& shell);

}  // namespace korvand
