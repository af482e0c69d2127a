#pragma once
// Line mode: text written to the console also goes to standard output as it
// is (lines end in CR LF); keys and lines come from standard input.
#include <memory>

#include "console/internal/backend.h"

namespace console {

std::unique_ptr<Backend> MakeLineBackend();

}  // namespace console
