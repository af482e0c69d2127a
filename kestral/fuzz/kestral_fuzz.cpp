// Whole runs of the librarian on fuzzed command lines and files: a library
// L.TPL and the unit files A.TPU and B.TPL in a scratch directory. Besides the
// sanitizers' findings, every file a run writes must load again as sound.
#include <fcntl.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kestral/library.h"

namespace {
namespace fs = std::filesystem;

int NullOutput() {
    static int fd = open("/dev/null", O_WRONLY);
    return fd;
}

// The scratch directory is the current one only while an input runs, so
// relative paths that libFuzzer was given keep their meaning.
class InScratchDirectory {
public:
    InScratchDirectory() : home_(open(".", O_RDONLY | O_DIRECTORY)) {
        static const std::string dir = [] {
            std::string d = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                            "kestral-fuzz-XXXXXX";
            if (mkdtemp(d.data()) == nullptr) std::abort();
            return d;
        }();
        if (home_ < 0 || chdir(dir.c_str()) != 0) std::abort();
    }
    ~InScratchDirectory() {
        if (fchdir(home_) != 0) std::abort();
        close(home_);
    }

private:
    int home_;
};

// Parameters that stay inside the scratch directory: no drive, no directory,
// and "/" only as the switch character of a two-character switch.
bool StaysInside(const std::string& param) {
    if (param.find_first_of("\\:") != std::string::npos) return false;
    std::size_t slash = param.find('/');
    return slash == std::string::npos || (slash == 0 && param.size() == 2 && param[1] != '/');
}

std::map<std::string, std::string> DirectoryContents() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(".")) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::uint32_t arenaBytes = in.ConsumeIntegralInRange<std::uint32_t>(16, 1 << 16);
    std::istringstream line(in.ConsumeRandomLengthString(120));
    std::vector<std::string> params;
    for (std::string param; line >> param;) {
        if (!StaysInside(param)) return -1;
        params.push_back(param);
    }
    InScratchDirectory scratch;
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    for (const char* name : {"L.TPL", "A.TPU", "B.TPL"}) {
        std::string bytes = in.ConsumeRandomLengthString(8192);
        std::ofstream(name, std::ios::binary) << bytes;
    }

    std::map<std::string, std::string> before = DirectoryContents();
    kestral::Run(params, {NullOutput(), arenaBytes});
    for (const auto& [name, bytes] : DirectoryContents()) {
        auto old = before.find(name);
        if (old != before.end() && old->second == bytes) continue;
        kestral::RunStop reread = kestral::Run({name}, {NullOutput(), kestral::MaxArenaBytes});
        if (reread.exitCode != 0) __builtin_trap();
    }
    return 0;
}
