// The conversions of typed names and paths on fuzzed text: Linux-typed and
// DOS-typed arguments, host path resolution and directory searches in a small
// scratch tree, and the librarian's name functions. Besides the sanitizers'
// findings, each result must keep the properties the programs rely on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kestral/names.h"
#include "platform/dos/dos.h"

namespace {
namespace fs = std::filesystem;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// A tree with valid and invalid DOS names, letter cases, a UTF-8 name, a
// hidden file and a link to itself, made once.
const std::string& ScratchTree() {
    static const std::string root = [] {
        std::string d =
            (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) / "pathnames-fuzz-XXXXXX";
        if (mkdtemp(d.data()) == nullptr) std::abort();
        for (const char* dir : {"units", "Long Directory Name", "sub/deeper", "sub/Deeper.d"}) {
            fs::create_directories(fs::path(d) / dir);
        }
        for (const char* file : {"lib.tpl", "units/setenv.tpu", "units/Other.Tpu", "units/.hidden",
                                 "Long Directory Name/verylongname.pascal", "sub/deeper/a.b.c", "\xC3\xA4.tpu",
                                 "sub/README", "sub/readme"}) {
            std::ofstream(fs::path(d) / file) << "x";
        }
        fs::create_symlink("loop", fs::path(d) / "loop");
        return d;
    }();
    return root;
}

class InScratchTree {
public:
    InScratchTree() : home_(open(".", O_RDONLY | O_DIRECTORY)) {
        if (home_ < 0 || chdir(ScratchTree().c_str()) != 0) std::abort();
    }
    ~InScratchTree() {
        if (fchdir(home_) != 0) std::abort();
        close(home_);
    }
    InScratchTree(const InScratchTree&) = delete;
    InScratchTree& operator=(const InScratchTree&) = delete;

private:
    int home_;
};

// A DOS name that stays below the current directory: no drive, no root, no "..".
bool StaysBelow(const std::string& dosName) {
    return dosName.find(':') == std::string::npos && (dosName.empty() || dosName.front() != '\\') &&
           dosName.find("..") == std::string::npos;
}

void CheckTypedArgument(const std::string& arg) {
    std::string dosForm = dos::FromHostArgument(arg);
    // What is already a DOS form, or no Linux path, stays as typed; a converted
    // path converts no further.
    if (!dos::IsHostArgument(arg)) Check(dosForm == arg);
    Check(dos::FromHostArgument(dosForm) == dosForm);
}

void CheckResolution(const std::string& dosName) {
    std::string hostPath;
    if (dos::ResolveHostPath(dosName, hostPath) != dos::DosError::None) return;
    Check(!hostPath.empty());
    if (StaysBelow(dosName)) Check(hostPath.rfind(ScratchTree(), 0) == 0);
}

void CheckSearch(const std::string& pattern, std::uint8_t attrMask) {
    if (!StaysBelow(pattern)) return;
    std::size_t cut = pattern.find_last_of("\\:");
    std::string namePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    dos::SearchRec rec;
    int found = 0;
    for (dos::DosError e = dos::FindFirst(pattern, attrMask, rec); e == dos::DosError::None && found < 1000;
         e = dos::FindNext(rec)) {
        ++found;
        Check(rec.Name == "." || rec.Name == ".." || dos::IsValidDosName(rec.Name));
        Check(dos::MatchesWildcard(namePattern, rec.Name));
        Check((rec.Attr & (dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory) & ~attrMask) == 0);
    }
}

void CheckNameFunctions(const std::string& name) {
    std::string upper = kestral::UpStr(name);
    Check(upper.size() == name.size() && kestral::UpStr(upper) == upper);
    std::string fitted = kestral::FitDosPath(name);
    for (std::size_t start = 0; start <= fitted.size();) {
        std::size_t end = fitted.find_first_of(":\\", start);
        if (end == std::string::npos) end = fitted.size();
        // 8 + "." + 3, or a name typed in UTF-8, kept whole.
        Check(end - start <= 12 || name.find(fitted.substr(start, end - start)) != std::string::npos);
        start = end + 1;
    }
    Check(kestral::NamePart(name).size() <= 64);
    std::string unit = kestral::UnitNameOf(name);
    Check(unit.find_first_of(".:\\") == std::string::npos);
    Check(kestral::FindExtDot(kestral::WithDefaultExt(name, "TPU")).hasExt);
    Check(kestral::ExtOf(kestral::WithExt(name, "TPL")) == "TPL");
    Check(kestral::FindExtDot(kestral::UnitFileName(name)).hasExt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::uint8_t attrMask = in.ConsumeIntegral<std::uint8_t>();
    std::string first = in.ConsumeRandomLengthString(200);
    std::string second = in.ConsumeRandomLengthString(200);
    if (first.find('\0') != std::string::npos || second.find('\0') != std::string::npos) return -1;
    InScratchTree inTree;
    CheckTypedArgument(first);
    CheckResolution(first);
    CheckResolution(dos::FromHostArgument(first));
    CheckSearch(second, attrMask);
    CheckSearch(kestral::UnitFileName(second), attrMask);
    CheckNameFunctions(first);
    CheckNameFunctions(second);
    return 0;
}
