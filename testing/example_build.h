#pragma once
// The example program of examples/menu_example built as a program outside
// the tree is: against an installed prefix, with CMake or through
// pkg-config, then run in a terminal.
#include <string>

#include "testing/shell_command.h"

namespace testing_support {

// Configures the example in buildDir with CMAKE_PREFIX_PATH at prefix and
// builds it, warnings as errors; the program is buildDir/menu_example.
ShellResult BuildExampleWithCMake(const std::string& prefix, const std::string& buildDir);
// The package's directory that CMake found for the example in buildDir.
std::string FoundPackageDir(const std::string& buildDir);
// Compiles the example into program with the flags pkg-config gives for
// dossuite, its file found under prefix.
ShellResult BuildExampleWithPkgConfig(const std::string& prefix, const std::string& program);

// Runs the program in a terminal (a tmux pane) in directory and checks it as
// a user would meet it: its first screen as the golden file and the guide
// show it, the bar's help page from the help file it writes, and Quit.
void ExpectExampleToRun(const std::string& program, const std::string& directory);

}  // namespace testing_support
