#pragma once
// The pages of the demo's help file, record 0 (the header record) to 15.
#include <vector>

#include "toolkit/help_file.h"

namespace helpgen {

std::vector<toolkit::HelpRecord> HelpPages();

}  // namespace helpgen
