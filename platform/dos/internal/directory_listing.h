#pragma once
// The entries of a host directory and the DOS names they are seen under,
// kept from one lookup to the next while the directory stays unchanged, so
// that a directory of many long names is listed and fitted once rather than
// at every lookup.
//
// Staleness is told by the directory itself: a listing is used again only
// while the directory's device, inode, size, modification and change times
// are those it had when it was listed, since adding, removing or renaming an
// entry changes its modification time. Those times advance in clock steps,
// and a change in the step of the listing itself would leave them as they
// were; so a listing begun less than two seconds after the directory's last
// change (the coarsest step of a Linux filesystem's times, FAT's) is not used
// again, and the directory is listed anew at the next lookup.
//
// A new listing fits its DOS names around those given in the directory
// earlier in the run (GivenNames), kept apart from the listings for the whole
// run: an entry made or removed beside long names shifts none of their DOS
// names, so a name a program was given reaches the same file, or none.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/internal/host.h"

namespace dos::host {

class DirectoryListing {
public:
    // Lists a host directory; one that cannot be read lists as empty. Its DOS
    // names are fitted around the names given, and added to them.
    DirectoryListing(const std::string& hostDir, GivenNames& given);

    // Why the directory could not be read (DosError::None when it was).
    DosError Error() const { return error_; }
    // The host names, without "." and "..", in byte order.
    const std::vector<std::string>& Names() const { return names_; }
    // The DOS names of Names(), in the same order.
    const std::vector<std::string>& DosNames();
    // The host name whose DOS name is dosName (upper case); nullptr if none.
    const std::string* WithDosName(const std::string& dosName);
    // The first host name that is upperName in another ASCII letter case;
    // nullptr if none, and if upperName is a DOS name given to another entry.
    const std::string* WithUpperName(const std::string& upperName);
    // The DOS name of a host entry of the directory; empty if there is none.
    std::string DosNameOf(const std::string& hostName);

private:
    // Fits the DOS names of the entries whose DOS names have extension ext:
    // names of different extensions never compete for a DOS name.
    void FitExtension(const std::string& ext);

    GivenNames& given_;
    DosError error_ = DosError::None;
    std::vector<std::string> names_;
    std::vector<std::string> dosNames_;  // parallel to names_; empty where not fitted yet
    // The entries of each DOS extension, until their names are fitted.
    std::unordered_map<std::string, std::vector<std::size_t>> unfitted_;
    std::unordered_map<std::string, std::size_t> byDosName_;
    std::unordered_map<std::string, std::size_t> byUpperName_;  // filled at the first search by it
};

// The listing of a host directory: the one kept from an earlier call while it
// is still sound, else a new one. It stays valid until the next call.
DirectoryListing& Listing(const std::string& hostDir);

// The host name a DOS name (upper case) was given to in a host directory
// during this run; nullptr if none.
const std::string* GivenTo(const std::string& hostDir, const std::string& dosName);

// How many times a directory has been listed (not taken from a kept
// listing) since the program started: for tests and benchmarks.
std::uint64_t DirectoryListings();

}  // namespace dos::host
