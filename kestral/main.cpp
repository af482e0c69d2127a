// kestral: lists, extracts, deletes and adds compiled units of a unit library.
#include <cstdio>
#include <string>
#include <vector>

#include "kestral/library.h"
#include "platform/rts/exit.h"

int main(int argc, char** argv) {
    // Every line goes to the error stream, a stop's before the run begins too.
    rts::SetRunErrorStream(stderr);
    std::vector<std::string> params(argv + 1, argv + argc);
    rts::Halt(kestral::Run(params).exitCode);
}
