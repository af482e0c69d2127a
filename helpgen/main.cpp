// helpgen: writes the demo's help file into the current directory, after
// checking that the current drive has room for it.
#include <string>

#include "console/console.h"
#include "helpgen/help_pages.h"
#include "platform/dos/dos.h"
#include "platform/rts/exit.h"
#include "platform/rts/numbers.h"
#include "toolkit/help_file.h"

namespace {

// A fixed figure, not computed from the pages, so it does not follow when pages are added.
constexpr std::int64_t NeededSpace = 4794;

}  // namespace

int main() {
    console::StartLineMode();
    std::int64_t available = dos::DiskFree();
    console::WriteLine("Disk Available = " + rts::DecimalText(available));
    console::WriteLine("Disk Needed = " + rts::DecimalText(NeededSpace));
    // Exactly 4794 free bytes are enough; 4793 end the run before any file is written.
    if (available < NeededSpace) {
        console::WriteLine("Not enough disk space available to create Help Files");
        console::WriteLine("Hit <enter> to continue...");
        std::string discarded;
        console::ReadLine(discarded);
        // The exit code is 0 here as after success, so a caller cannot tell from it that no help
        // file was written.
        return 0;
    }
    console::WriteLine("Help file being created = " + std::string(toolkit::HelpFileName));
    // The error lives only within this if, and None skips the run-time error.
    if (dos::DosError error = toolkit::WriteHelpFile(toolkit::HelpFileName, helpgen::HelpPages());
        error != dos::DosError::None) {
        rts::RunError(dos::RunErrorOf(error));
    }
    return 0;
}
