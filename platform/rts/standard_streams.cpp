// Standard input, output and error are never closed while a program runs.
// A program started with one of them closed would otherwise hand its number
// to the first file or memory object it opens, and a line meant for the user
// would land in that file. Before anything else runs, each closed one of the
// three is given a placeholder that fails like a closed stream (EBADF on
// every read or write): /dev/null opened the other way round, or a pipe end
// where there is no /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsClosed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

// Takes the closed number fd, the lowest free one as the lower streams are
// open or taken already. Inherited by child programs, as a closed stream is.
void TakeWithPlaceholder(int fd) {
    int placeholder = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (placeholder < 0) {
        int ends[2];
        if (pipe(ends) != 0) return;  // no descriptor to be had at all
        placeholder = fd == 0 ? ends[1] : ends[0];
        int other = fd == 0 ? ends[0] : ends[1];
        if (other != fd) close(other);
    }
    if (placeholder != fd) {
        dup2(placeholder, fd);
        close(placeholder);
    }
}

__attribute__((constructor(101))) void KeepStandardStreamsTaken() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (IsClosed(fd)) TakeWithPlaceholder(fd);
    }
}

}  // namespace

// Referenced by the link of every program (see CMakeLists.txt), so the
// placeholders are in place even in a program that calls nothing else here.
extern "C" const int rts_standard_streams_kept = 1;
