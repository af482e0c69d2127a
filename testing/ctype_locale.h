#pragma once
// The character type (LC_CTYPE) of a test's process set to a locale for the
// object's life, and the C locale again at its end. The Latin-1 locale is
// made in a scratch directory, which LOCPATH names meanwhile, where the host
// can make it.
#include <string>

#include "testing/scratch_dir.h"

namespace testing_support {

class CtypeLocale {
public:
    static constexpr char Latin1[] = "en_US.ISO-8859-1";

    CtypeLocale() = default;
    ~CtypeLocale();
    CtypeLocale(const CtypeLocale&) = delete;
    CtypeLocale& operator=(const CtypeLocale&) = delete;

    // False when the locale is not installed.
    bool Use(const char* locale);
    // Makes Latin1 (localedef) and names its directory in LOCPATH; false
    // where it cannot be made.
    bool MakeLatin1();
    bool UseLatin1() { return MakeLatin1() && Use(Latin1); }
    // The directory of the locales made, for LOCPATH of a program a test runs.
    const std::string& Directory() const { return scratch_.path(); }

private:
    ScratchDir scratch_{'c'};
};

}  // namespace testing_support
