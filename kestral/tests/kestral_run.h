#pragma once
// Runs the kestral program in a scratch directory and collects what it wrote.
#include <string>
#include <vector>

#include "kestral/tests/unit_image.h"
#include "testing/program_run.h"
#include "testing/scratch_dir.h"

namespace kestral_test {

// Every line goes to errors, the run-time stop's too; nothing to output.
using testing_support::ProgramResult;
using testing_support::ScratchDir;

// Runs the program in dir. With fileSizeLimit > 0 the program may write no
// file larger than that: a write past it fails, as it is the program's own
// work to keep SIGXFSZ from ending it.
ProgramResult RunKestral(const std::string& dir, const std::vector<std::string>& args, long fileSizeLimit = 0);

// What the program writes: the banner, its empty line, then the lines given.
std::string Expected(const std::vector<std::string>& lines);

}  // namespace kestral_test
