// demoshell: the demonstration of the text-mode menu toolkit.
#include "console/console.h"
#include "demoshell/shell.h"

int main() {
    console::StartTerminal();
    demoshell::StartUp();
    demoshell::MainLoop();
}
