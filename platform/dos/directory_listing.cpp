#include "platform/dos/internal/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>

#include "platform/dos/dos.h"
#include "platform/dos/internal/host.h"
#include "platform/rts/ascii.h"

namespace dos::host {
namespace {

// The coarsest step of a Linux filesystem's times.
constexpr std::time_t TimeStepSeconds = 2;
// Directories whose listings are kept at once; the least recently used goes.
constexpr std::size_t KeptListings = 8;

std::uint64_t listings = 0;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A listing and the state of its directory when it was listed.
struct Kept {
    struct stat state {};
    bool sound = false;  // listed more than a time step after the directory's last change
    std::uint64_t lastUse = 0;
    DirectoryListing listing;
};

bool Unchanged(const Kept& kept, const struct stat& now) {
    const struct stat& then = kept.state;
    return kept.sound && then.st_dev == now.st_dev && then.st_ino == now.st_ino && then.st_size == now.st_size &&
           SameTime(then.st_mtim, now.st_mtim) && SameTime(then.st_ctim, now.st_ctim);
}

// A directory as the names given in it are known: its device and inode, and
// its birth time where the file system keeps one, since a directory made
// after another was removed often gets the inode the other had.
using DirectoryId = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t>;

bool IdOf(const std::string& hostDir, DirectoryId& id) {
    struct statx st {};
    if (statx(AT_FDCWD, hostDir.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return false;
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    id = {st.stx_dev_major, st.stx_dev_minor, st.stx_ino, born ? st.stx_btime.tv_sec : 0,
          born ? st.stx_btime.tv_nsec : 0};
    return true;
}

// The names given in each directory for the whole run.
std::map<DirectoryId, GivenNames> givenNames;

// The names given in a directory; one that cannot be told gets names of its
// own, given for this listing only.
GivenNames& GivenIn(const std::string& hostDir) {
    static GivenNames unknown;
    DirectoryId id;
    if (!IdOf(hostDir, id)) {
        unknown = {};
        return unknown;
    }
    return givenNames[id];
}

}  // namespace

DirectoryListing::DirectoryListing(const std::string& hostDir, GivenNames& given) : given_(given) {
    ++listings;
    if (DIR* dir = opendir(hostDir.c_str()); dir != nullptr) {
        while (dirent* entry = readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") names_.emplace_back(name);
        }
        closedir(dir);
    } else {
        error_ = ErrorOf(errno, DosError::AccessDenied);
    }
    std::sort(names_.begin(), names_.end());
    dosNames_.resize(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) unfitted_[DosExtensionOf(names_[i])].push_back(i);
}

void DirectoryListing::FitExtension(const std::string& ext) {
    auto group = unfitted_.find(ext);
    if (group == unfitted_.end()) return;
    std::vector<std::string> hostNames;
    for (std::size_t i : group->second) hostNames.push_back(names_[i]);
    std::vector<std::string> fitted = FitDosNames(hostNames, given_);
    for (std::size_t k = 0; k < fitted.size(); ++k) {
        std::size_t i = group->second[k];
        byDosName_.emplace(fitted[k], i);
        dosNames_[i] = std::move(fitted[k]);
    }
    unfitted_.erase(group);
}

const std::vector<std::string>& DirectoryListing::DosNames() {
    while (!unfitted_.empty()) FitExtension(unfitted_.begin()->first);
    return dosNames_;
}

const std::string* DirectoryListing::WithDosName(const std::string& dosName) {
    std::size_t dot = dosName.rfind('.');
    FitExtension(dot == std::string::npos ? std::string() : dosName.substr(dot + 1));
    auto found = byDosName_.find(dosName);
    return found == byDosName_.end() ? nullptr : &names_[found->second];
}

const std::string* DirectoryListing::WithUpperName(const std::string& upperName) {
    if (given_.byDosName.contains(upperName)) return nullptr;
    if (byUpperName_.empty()) {
        for (std::size_t i = 0; i < names_.size(); ++i) byUpperName_.emplace(rts::UpperAscii(names_[i]), i);
    }
    auto found = byUpperName_.find(upperName);
    return found == byUpperName_.end() ? nullptr : &names_[found->second];
}

std::string DirectoryListing::DosNameOf(const std::string& hostName) {
    auto at = std::lower_bound(names_.begin(), names_.end(), hostName);
    if (at == names_.end() || *at != hostName) return {};
    FitExtension(DosExtensionOf(hostName));
    return dosNames_[static_cast<std::size_t>(at - names_.begin())];
}

DirectoryListing& Listing(const std::string& hostDir) {
    static std::vector<std::unique_ptr<Kept>> kept;
    static std::uint64_t uses = 0;
    struct stat now {};
    bool known = stat(hostDir.c_str(), &now) == 0;
    for (const auto& k : kept) {
        if (known && Unchanged(*k, now)) {
            k->lastUse = ++uses;
            return k->listing;
        }
    }
    timespec listedAt{};
    clock_gettime(CLOCK_REALTIME, &listedAt);
    auto fresh = std::make_unique<Kept>(Kept{now, known && now.st_mtim.tv_sec + TimeStepSeconds < listedAt.tv_sec,
                                             ++uses, DirectoryListing(hostDir, GivenIn(hostDir))});
    // A directory that could not be read is listed anew at the next lookup.
    if (fresh->listing.Error() != DosError::None) fresh->sound = false;
    // The listing of an earlier state of the same directory is of no more use.
    std::erase_if(kept, [&](const auto& k) { return k->state.st_dev == now.st_dev && k->state.st_ino == now.st_ino; });
    if (kept.size() == KeptListings) {
        kept.erase(std::min_element(kept.begin(), kept.end(),
                                    [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }));
    }
    return kept.emplace_back(std::move(fresh))->listing;
}

const std::string* GivenTo(const std::string& hostDir, const std::string& dosName) {
    DirectoryId id;
    if (givenNames.empty() || !IdOf(hostDir, id)) return nullptr;
    auto directory = givenNames.find(id);
    if (directory == givenNames.end()) return nullptr;
    auto found = directory->second.byDosName.find(dosName);
    return found == directory->second.byDosName.end() ? nullptr : &found->second;
}

std::uint64_t DirectoryListings() { return listings; }

}  // namespace dos::host
