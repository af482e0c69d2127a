/*
 * Swaps '/' for '\' in a copy, leaving length and letter case alone.
 */
#include "toolkit/typed_path.h"

#include <algorithm>

namespace toolkit {

std::string TypedPathToDos(std::string_view typed) {
    std::string path(typed);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace toolkit
