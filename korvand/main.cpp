// korvand: the resident print spooler, run in a session of the simulated PC.
#include <string>
#include <vector>

#include "korvand/session.h"

int main(int argc, char** argv) { return korvand::RunSession(std::vector<std::string>(argv + 1, argv + argc)); }
