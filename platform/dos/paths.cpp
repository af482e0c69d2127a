// DOS paths on the host: resolution, the current directory, free space and
// directory searches.
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <ctime>

#include "platform/dos/dos.h"
#include "platform/dos/internal/directory_listing.h"
#include "platform/dos/internal/host.h"

namespace dos {
namespace {

// The current directory as a host path. One whose path the host cannot give
// (longer than a path may be, or removed while current) is ".": names then
// stay relative to it, never in the root directory.
std::string HostCurrentDirectory() {
    std::string path(PATH_MAX, '\0');
    if (getcwd(path.data(), path.size()) == nullptr) return ".";
    path.resize(path.find('\0'));
    return path;
}

std::vector<std::string> Split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(separator, start);
        if (end == std::string_view::npos) end = s.size();
        parts.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string Parent(const std::string& hostDir) {
    if (hostDir == "/") return hostDir;
    std::size_t slash = hostDir.find_last_of('/');
    // Relative to the current directory ("." or "./.."), the parent is one ".." further.
    std::string_view last = std::string_view(hostDir).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last == "." || last == "..") return hostDir + "/..";
    return slash == 0 ? "/" : hostDir.substr(0, slash);
}

// Moves hostDir through one component: DosError::PathNotFound when it names
// no directory, DosError::TooManyOpenFiles when that cannot be told for want
// of descriptors.
DosError Descend(std::string& hostDir, const std::string& component) {
    if (component.empty() || component == ".") return DosError::None;
    if (component == "..") {
        hostDir = Parent(hostDir);
        return DosError::None;
    }
    std::string hostName;
    if (DosError error = host::FindEntry(hostDir, component, hostName); error != DosError::None) {
        return error == DosError::TooManyOpenFiles ? error : DosError::PathNotFound;
    }
    std::string next = host::Join(hostDir, hostName);
    if (!host::IsDirectory(next)) return DosError::PathNotFound;
    hostDir = next;
    return DosError::None;
}

// A DOS date and time, the date in the high word: a host time outside the
// years DOS can name (1980 to 2107) is the first or the last moment it can.
std::int32_t PackedTime(std::time_t t) {
    constexpr std::uint32_t FirstMoment = ((1 << 5) | 1) << 16;  // 1-01-1980 0:00:00
    constexpr std::uint32_t LastMoment =
        (((127U << 9) | (12 << 5) | 31) << 16) | (23 << 11) | (59 << 5) | 29;  // 12-31-2107 23:59:58
    std::tm local{};
    localtime_r(&t, &local);
    const int year = local.tm_year - 80;
    if (year < 0) return static_cast<std::int32_t>(FirstMoment);
    if (year > 127) return static_cast<std::int32_t>(LastMoment);
    const std::uint32_t date = (year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
    const std::uint32_t time = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
    return static_cast<std::int32_t>((date << 16) | time);
}

SearchRec EntryOf(const std::string& hostPath, const std::string& dosName, bool dotEntry) {
    SearchRec rec;
    rec.Name = dosName;
    struct stat st {};
    if (stat(hostPath.c_str(), &st) != 0) return rec;
    if (S_ISDIR(st.st_mode)) {
        rec.Attr |= AttrDirectory;
    } else {
        rec.Attr |= AttrArchive;
        // A host file larger than a DOS file can be shows the largest size there is.
        rec.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(st.st_size, UINT32_MAX));
    }
    if (!dotEntry && host::IsHidden(hostPath)) rec.Attr |= AttrHidden;
    if (access(hostPath.c_str(), W_OK) != 0) rec.Attr |= AttrReadOnly;
    rec.Time = PackedTime(st.st_mtime);
    return rec;
}

bool Admitted(std::uint8_t attr, std::uint8_t mask) {
    return (attr & (AttrHidden | AttrSystem | AttrDirectory) & ~mask) == 0;
}

DosError TakeNext(SearchRec& rec) {
    if (rec.pending.empty()) return DosError::NoMoreFiles;
    SearchRec next = std::move(rec.pending.front());
    rec.pending.erase(rec.pending.begin());
    rec.Name = std::move(next.Name);
    rec.Attr = next.Attr;
    rec.Size = next.Size;
    rec.Time = next.Time;
    return DosError::None;
}

}  // namespace

DosError ResolveHostPath(std::string_view dosName, std::string& hostPath) {
    std::string_view rest = dosName;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] != 'C' && rest[0] != 'c') return DosError::PathNotFound;
        rest.remove_prefix(2);
    }
    std::string dir = HostCurrentDirectory();
    if (!rest.empty() && rest.front() == '\\') {
        dir = "/";
        rest.remove_prefix(1);
    }
    std::vector<std::string> components = Split(rest, '\\');
    for (std::string& component : components) {
        // "NAME." is NAME without an extension, as DOS reads it.
        if (component != "." && component != "..") {
            while (component.size() > 1 && component.back() == '.') component.pop_back();
        }
    }
    std::string last = components.back();
    components.pop_back();
    for (const std::string& component : components) {
        if (DosError error = Descend(dir, component); error != DosError::None) return error;
    }
    if (last.empty() || last == "." || last == "..") {
        if (DosError error = Descend(dir, last); error != DosError::None) return error;
        hostPath = dir;
        return DosError::None;
    }
    std::string hostName;
    DosError error = host::FindEntry(dir, last, hostName);
    if (error == DosError::TooManyOpenFiles) return error;
    hostPath = host::Join(dir, error == DosError::None ? hostName : last);
    return DosError::None;
}

namespace {

// Host components below a directory in DOS names, joined by backslashes.
std::string DosNamesBelow(std::string dir, const std::vector<std::string>& components) {
    std::string name;
    for (const std::string& component : components) {
        name += (name.empty() ? "" : "\\") + host::DosNameOf(dir, component);
        dir = host::Join(dir, component);
    }
    return name;
}

// The full name of a host path relative to a current directory whose own
// path the host cannot give (nor realpath any below it): its components in
// DOS names, links not followed; one that leaves the directory has none.
DosError TrueNameWithin(std::string_view relativePath, std::string& name) {
    std::vector<std::string> kept;
    for (const std::string& component : Split(relativePath, '/')) {
        if (component.empty() || component == ".") continue;
        if (component != "..") {
            kept.push_back(component);
        } else if (kept.empty()) {
            return DosError::PathNotFound;
        } else {
            kept.pop_back();
        }
    }
    name = DosNamesBelow(".", kept);
    return DosError::None;
}

}  // namespace

DosError TrueName(std::string_view dosName, std::string& name) {
    std::string hostPath;
    if (DosError error = ResolveHostPath(dosName, hostPath); error != DosError::None) return error;
    if (hostPath.starts_with("./")) return TrueNameWithin(std::string_view(hostPath).substr(2), name);
    const std::size_t slash = hostPath.find_last_of('/');
    const std::string hostDir = hostPath.substr(0, slash == 0 ? 1 : slash);
    const std::string last = hostPath.substr(slash + 1);
    char real[PATH_MAX];
    std::string target;
    if (realpath(hostPath.c_str(), real) != nullptr) {
        target = real;
    } else if (realpath(hostDir.c_str(), real) != nullptr) {
        target = host::Join(real, last);
    } else {
        return DosError::PathNotFound;
    }
    const std::string root = realpath(".", real) != nullptr ? std::string(real) : HostCurrentDirectory();
    const std::string prefix = root == "/" ? root : root + "/";
    if (target == root) {
        name.clear();
        return DosError::None;
    }
    if (target.compare(0, prefix.size(), prefix) != 0) {
        // Outside the current directory: the host path as reached.
        target = hostPath;
        if (target.compare(0, prefix.size(), prefix) != 0) return DosError::PathNotFound;
    }
    name = DosNamesBelow(root, Split(std::string_view(target).substr(prefix.size()), '/'));
    return DosError::None;
}

bool IsHostArgument(std::string_view argument) {
    std::size_t slash = argument.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    std::string dir(argument.substr(0, slash));
    std::replace(dir.begin(), dir.end(), '/', '\\');
    std::string hostDir;
    return ResolveHostPath(dir + "\\.", hostDir) == DosError::None;
}

bool IsDosTyped(std::string_view argument) {
    return argument.find('\\') != std::string_view::npos || (argument.size() >= 2 && argument[1] == ':');
}

std::string FromHostArgument(std::string_view argument) {
    if (IsDosTyped(argument) || !IsHostArgument(argument)) return std::string(argument);

    bool absolute = argument.front() == '/';
    std::string dir = absolute ? "/" : HostCurrentDirectory();
    std::vector<std::string> components = Split(absolute ? argument.substr(1) : argument, '/');
    if (absolute) {
        std::string first;
        if (components.front().empty() || host::FindEntry("/", components.front(), first) != DosError::None ||
            first != components.front()) {
            return std::string(argument);  // a parameter such as "/+A", not a host path
        }
    }
    std::string result = absolute ? "C:" : "";
    bool onHost = true;  // every component so far exists on the host
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        if (i > 0 || absolute) result += '\\';
        if (component.empty() || component == "." || component == "..") {
            result += component;
            if (onHost) Descend(dir, component);
            continue;
        }
        std::string hostName;
        if (onHost && host::FindEntry(dir, component, hostName) == DosError::None && hostName == component) {
            result += host::DosNameOf(dir, hostName);
            std::string next = host::Join(dir, hostName);
            if (host::IsDirectory(next)) {
                dir = next;
            } else {
                onHost = false;
            }
        } else {
            result += component;
            onHost = false;
        }
    }
    return result;
}

std::string CurrentDirectory() {
    std::string hostDir = HostCurrentDirectory();
    std::string result;
    std::string dir = "/";
    for (const std::string& component : Split(hostDir, '/')) {
        if (component.empty() || component == ".") continue;  // "." (no host path) reads as the root
        result += "\\" + host::DosNameOf(dir, component);
        dir = host::Join(dir, component);
    }
    return "C:" + (result.empty() ? std::string("\\") : result);
}

DosError ChangeDirectory(std::string_view dosPath) {
    std::string hostPath;
    if (DosError error = ResolveHostPath(dosPath, hostPath); error != DosError::None) return error;
    if (!host::IsDirectory(hostPath) || chdir(hostPath.c_str()) != 0) return DosError::PathNotFound;
    return DosError::None;
}

std::int64_t DiskFree() {
    struct statvfs fs {};
    if (statvfs(".", &fs) != 0) return -1;
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

DosError FindFirst(std::string_view pattern, std::uint8_t attrMask, SearchRec& rec) {
    rec.pending.clear();
    std::size_t cut = pattern.find_last_of("\\:");
    std::string_view dirPart = cut == std::string_view::npos ? "" : pattern.substr(0, cut + 1);
    std::string_view namePattern = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    std::string dir;
    DosError error = ResolveHostPath(dirPart, dir);
    if (error == DosError::TooManyOpenFiles) return error;
    if (error != DosError::None || !host::IsDirectory(dir)) return DosError::PathNotFound;
    host::DirectoryListing& listing = host::Listing(dir);
    // A directory that cannot be read for want of descriptors is not empty.
    if (listing.Error() == DosError::TooManyOpenFiles) return listing.Error();
    const std::vector<std::string>& names = listing.Names();
    const std::vector<std::string>& dosNames = listing.DosNames();
    if (dir != "/") {
        for (const char* dot : {".", ".."}) {
            SearchRec entry = EntryOf(host::Join(dir, dot), dot, true);
            if (MatchesWildcard(namePattern, dot) && Admitted(entry.Attr, attrMask)) {
                rec.pending.push_back(std::move(entry));
            }
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!MatchesWildcard(namePattern, dosNames[i])) continue;
        SearchRec entry = EntryOf(host::Join(dir, names[i]), dosNames[i], false);
        if (Admitted(entry.Attr, attrMask)) rec.pending.push_back(std::move(entry));
    }
    return TakeNext(rec);
}

DosError FindNext(SearchRec& rec) { return TakeNext(rec); }

}  // namespace dos
