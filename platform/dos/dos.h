#pragma once
// DOS file and directory services on the host file system.
//
// Programs work with DOS names: an optional drive "C:", components separated
// by "\", 8.3 names, any letter case. This layer alone turns them into host
// paths. Drive C: is the host's root directory; the current directory is the
// host's. Names are looked up whatever their letter case, and a host name that
// is not a valid 8.3 name is seen under its fitted 8.3 form (see DosNamesOf).
// A DOS name once given to a host entry stays that entry's for the rest of
// the run, whatever is made or removed beside it, and is given to no other
// entry, even once that one is gone, but one whose own 8.3 name it is.
//
// Every operation returns a DOS error: DosError::None for success.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rts/errors.h"

namespace dos {

// The DOS error codes of the host layer and of the simulated PC's DOS, and the
// I/O run-time stops the file services return beside them.
enum class DosError : std::uint16_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    MemoryDamaged = 7,
    NoMemory = 8,
    BadBlock = 9,
    InvalidAccess = 12,
    InvalidDrive = 15,
    NoMoreFiles = 18,
    DiskFull = 39,  // no room left on the drive, for data or for a new entry
    FailOnCritical = 83,
    DiskRead = rts::DiskReadError,
    DiskWrite = rts::DiskWriteError,
    FileNotOpen = rts::FileNotOpenError,
};

// A DOS error as the common run-time stop reports it: DOS error numbers are
// run-time error numbers too.
constexpr rts::RunErrorCode RunErrorOf(DosError error) { return static_cast<rts::RunErrorCode>(error); }

// Directory entry attributes.
enum : std::uint8_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrVolumeId = 0x08,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
    AttrAnyFile = 0x3F,
};

// ---- Names ---------------------------------------------------------------

// The DOS names of a directory's host entries, in the same order as the
// host names given. A name that is valid 8.3 is its upper-case form. Any other
// name (too long, several dots, characters DOS does not allow, a dot-file, or
// a second name equal to another but for letter case) gets its fitted form:
// leading dots dropped, blanks removed, other characters DOS refuses turned
// into "_", the base cut to 8 and the extension to 3. When a fitted form is
// taken, a tail "~2", "~3", ... replaces the end of the base. Names are
// processed in byte order of the host names, valid 8.3 names first, so the
// result does not depend on the order the host lists them.
std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostNames);

// Whether a name is a valid 8.3 DOS name (any letter case).
bool IsValidDosName(std::string_view name);

// DOS wildcard match: name and extension compared apart, "*" fills its field
// with "?", "?" matches any character or the end of the field. "*.*" matches
// every name, "*" only names without an extension.
bool MatchesWildcard(std::string_view pattern, std::string_view dosName);

// Whether a command-line argument is a Linux path, such as ../units/setenv or
// /home/me/mylib: the directory part before its last "/" is not empty and
// exists (in any letter case, as DOS names are found). Any other "/" is an
// ordinary character of a DOS name, and /+A or /usr stay switches.
bool IsHostArgument(std::string_view argument);

// Whether an argument is typed the DOS way: it holds a "\" or begins with a
// drive.
bool IsDosTyped(std::string_view argument);

// Turns a command-line argument as a Linux user types it into a DOS name.
// A Linux path (IsHostArgument) becomes the DOS path of the same place: "/"
// becomes "\", an absolute path gets drive "C:", and each component that
// exists on the host is given its DOS name; components that do not exist yet
// stay as typed. Any other argument, and what is already a DOS form, stays as
// it is.
std::string FromHostArgument(std::string_view argument);

// The host path of a DOS name. The last component need not exist (it is then
// kept as given, for creating a file); every directory before it must. A
// directory that must be read to find a name but cannot be for want of
// descriptors is DosError::TooManyOpenFiles, never a name not found.
[[nodiscard]] DosError ResolveHostPath(std::string_view dosName, std::string& hostPath);

// The path, relative to the current directory, of the file or directory a
// DOS name reaches, its symbolic links followed, in DOS names ("SUB\\A.TXT",
// "" for the current directory itself). A last component that does not exist
// is kept as given. A name that reaches outside the current directory is
// given as resolved without its links. In a current directory whose host
// path cannot be given, links are not followed, and a name that leaves it
// is DosError::PathNotFound.
[[nodiscard]] DosError TrueName(std::string_view dosName, std::string& name);

// ---- Directories -----------------------------------------------------------

// The current directory with its drive: "C:\" or "C:\TOOLS\SRC".
std::string CurrentDirectory();
[[nodiscard]] DosError ChangeDirectory(std::string_view dosPath);

// Free bytes of the drive that holds the current directory.
std::int64_t DiskFree();

// One step of a directory search.
struct SearchRec {
    std::string Name;         // DOS name of the entry
    std::uint8_t Attr = 0;
    std::uint32_t Size = 0;   // file size, cut to 32 bits
    std::int32_t Time = 0;    // packed DOS date and time
    // Where the search stands: the matching entries not yet delivered.
    std::vector<SearchRec> pending;
};

// Searches for the entries of a directory that match a pattern such as
// "C:\TOOLS\*.PAS". Entries with the hidden, system or directory attribute are
// found only when the mask admits them; "." and ".." of a subdirectory are
// reported first, the other entries in byte order of their host names.
// Returns DosError::NoMoreFiles when nothing (more) matches,
// DosError::PathNotFound when the directory does not exist, and
// DosError::TooManyOpenFiles when it cannot be read for want of descriptors.
[[nodiscard]] DosError FindFirst(std::string_view pattern, std::uint8_t attrMask, SearchRec& rec);
[[nodiscard]] DosError FindNext(SearchRec& rec);

// ---- Writers of one host file in several processes ---------------------------

// Held while a host file is written, so that a second process writing the
// same file (another session in the same directory) waits until the first has
// done, then finds the file's true end. An advisory lock (flock) on the file,
// one for the whole process however many of its writers hold it, given back
// with the last of them.
class WriteLock {
public:
    WriteLock() = default;
    ~WriteLock() { Release(); }
    WriteLock(WriteLock&& other) noexcept;
    WriteLock& operator=(WriteLock&& other) noexcept;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // Waits a few seconds at most for the file open at fd; DosError::AccessDenied
    // when another process still writes it then.
    [[nodiscard]] DosError Hold(int fd);
    void Release();

private:
    std::pair<std::uint64_t, std::uint64_t> file_;  // device and inode
    bool held_ = false;
};

// ---- Files of fixed-size records -------------------------------------------

enum class OpenMode { ReadOnly, WriteOnly, ReadWrite };

// An open file, or none (fd -1). It closes itself: at its end, or when another
// file is moved into it, it is discarded (see Discard).
struct RecordFile {
    int fd = -1;
    std::uint32_t recordSize = 128;
    std::string hostPath;       // empty for a temporary file without a name
    std::string replaceTarget;  // for a temporary file: the host path it will replace
    WriteLock writeLock;        // held while it is open for writing

    RecordFile() = default;
    RecordFile(RecordFile&& other) noexcept;
    RecordFile& operator=(RecordFile&& other) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();
};

// Opens an existing file.
[[nodiscard]] DosError Reset(RecordFile& f, std::string_view dosName, std::uint32_t recordSize,
                             OpenMode mode = OpenMode::ReadWrite);
// Creates a file, or truncates an existing one; an existing hidden one (a
// host name beginning with a dot) is DosError::AccessDenied.
[[nodiscard]] DosError Rewrite(RecordFile& f, std::string_view dosName, std::uint32_t recordSize);
// Creates a file where there is none; DosError::AccessDenied when one is there.
[[nodiscard]] DosError CreateNew(RecordFile& f, std::string_view dosName, std::uint32_t recordSize);
// Creates a new temporary file in the directory of dosTarget; CommitReplace
// later puts it in place of dosTarget in one step. Where the host's file
// system allows, it has no name until then, so that no end of the run leaves
// it behind. A dosTarget that the user may not write (a read-only file), or
// that is not a regular file (a directory, a FIFO, a device), is
// DosError::AccessDenied, and so, as for Rewrite, is an existing hidden one
// reached by the DOS name fitted from it (KELVO.HLP reaching .kelvo.hlp).
// A hidden file is replaced only when it is named by its own host name, in
// any ASCII letter case: by the last component of dosTarget (.\.KELVO.HLP),
// or by typedName, the last component as a Linux user typed it where
// dosTarget is the DOS form FromHostArgument gave it (./.kelvo.hlp, seen as
// .\KELVO.HLP).
[[nodiscard]] DosError RewriteTemporary(RecordFile& f, std::string_view dosTarget, std::uint32_t recordSize,
                                        std::string_view typedName = {});
// Flushes a temporary file to disk, names it beside its target if it has no
// name, closes it, renames it over its target and flushes the directory. On a
// failure before the rename the temporary file is removed and the target is
// left as it was; a failure to flush the directory after it is
// DosError::DiskWrite too, as the new name may not be on disk.
[[nodiscard]] DosError CommitReplace(RecordFile& f);
// Closes the file without reporting errors; a temporary file not yet
// committed is removed.
void Discard(RecordFile& f);

[[nodiscard]] DosError Seek(RecordFile& f, std::uint32_t record);
// Reads or writes count records. With done given, a short transfer is not an
// error and done tells how many whole records moved; without it, a short read
// is DosError::DiskRead and a short write DosError::DiskWrite.
[[nodiscard]] DosError BlockRead(RecordFile& f, void* buffer, std::uint32_t count, std::uint32_t* done = nullptr);
[[nodiscard]] DosError BlockWrite(RecordFile& f, const void* buffer, std::uint32_t count,
                                  std::uint32_t* done = nullptr);
// Reads up to bytes bytes from a byte offset on, the file's position left where
// it is; got tells how many, fewer only where the file ends.
[[nodiscard]] DosError ReadAt(RecordFile& f, std::uint64_t offset, void* buffer, std::uint32_t bytes,
                              std::uint32_t& got);
// The size in whole records; a trailing partial record is not counted.
[[nodiscard]] DosError FileSize(RecordFile& f, std::uint32_t& records);
// The size in bytes.
[[nodiscard]] DosError FileBytes(RecordFile& f, std::uint64_t& bytes);
[[nodiscard]] DosError Close(RecordFile& f);

// Removes a file; a read-only one, a directory, a symbolic link or any other
// file that is not a regular file is access denied.
[[nodiscard]] DosError Erase(std::string_view dosName);

// Whether two DOS names designate one existing file, by whatever path or
// link each reaches it.
[[nodiscard]] bool SameFile(std::string_view dosName, std::string_view otherDosName);

}  // namespace dos
