// kestral: lists, extracts, deletes and adds compiled units of a unit library.
#include <string>
#include <vector>

#include "kestral/library.h"
#include "platform/rts/exit.h"

int main(int argc, char** argv) {
    std::vector<std::string> params(argv + 1, argv + argc);
    rts::Halt(kestral::Run(params).exitCode);
}
