/*
 * Switches the process's LC_CTYPE and compiles a Latin-1 locale into the scratch directory;
 * MakeLatin1 comes before Use, since setlocale finds the new locale through LOCPATH.
 */
#include "testing/ctype_locale.h"

#include <clocale>
#include <cstdlib>

#include "testing/shell_command.h"

namespace testing_support {

CtypeLocale::~CtypeLocale() {
    std::setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
}

bool CtypeLocale::Use(const char* locale) { return std::setlocale(LC_CTYPE, locale) != nullptr; }

bool CtypeLocale::MakeLatin1() {
    const std::string made = scratch_ / Latin1;
    if (RunShell("localedef -i en_US -f ISO-8859-1 " + ShellQuoted(made)).status != 0) return false;
    setenv("LOCPATH", scratch_.path().c_str(), 1);
    return true;
}

}  // namespace testing_support
