/*
 * Sends each line straight to the descriptor with no stdio buffer between, going on after
 * interrupts and partial writes until the line is out or RunError is called.
 */
#include "hookdemo/line_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos.h"
#include "platform/rts/exit.h"

namespace hookdemo {

void WriteLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) rts::RunError(dos::ErrDiskWrite);
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace hookdemo
