#include "kestral/library.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "kestral/files.h"
#include "kestral/names.h"
#include "platform/rts/numbers.h"
#include "platform/rts/process_limits.h"

namespace kestral {
namespace {

[[noreturn]] void NotAUnitFile(const Output& out, std::string_view name) {
    Fatal(out, std::string(name) + " is not a version 5.0 TPU or TPL file");
}

// The first bytes read of a unit: its header and, in most units, the whole
// of its symbol section, which a second read completes where it is longer.
constexpr std::uint32_t FirstReadBytes = 4096;

// The unit image at offset of a loaded file, whose first FirstReadBytes are
// in symbols already, checked and summed up. Only its symbol section is read,
// into symbols (room for the largest one).
UnitEntry ReadUnit(Librarian& lib, LoadedFile& file, std::uint32_t offset, std::uint8_t* symbols,
                   std::string_view name) {
    std::uint32_t available = file.bytes - offset;
    const std::uint8_t* unit = symbols;
    if (std::uint32_t symSize = ReadWord(unit + SymSizeField); symSize > FirstReadBytes) {
        ReadLoaded(lib.out, file, offset + FirstReadBytes, symbols + FirstReadBytes, symSize - FirstReadBytes);
    }
    if (!IsSoundUnit(unit, available)) NotAUnitFile(lib.out, name);

    UnitEntry entry;
    entry.file = &file;
    entry.offset = offset;
    entry.span = UnitSpan(unit);
    entry.name = UnitName(unit);
    entry.codeSize = ReadWord(unit + CodeSizeField);
    entry.dataSize =
        static_cast<std::uint16_t>(ReadWord(unit + InitDataSizeField) + ReadWord(unit + UninitDataSizeField));
    entry.symSize = ReadWord(unit + SymSizeField);
    for (std::uint32_t used = NextUsesOfs(unit, ReadWord(unit + OwnEntryOfsField)); used != 0;) {
        entry.uses += NameAt(unit, used);
        used = NextUsesOfs(unit, used);
        if (used != 0) entry.uses += ',';
    }
    return entry;
}

// Loads an open unit file or library behind the last unit and checks every
// unit in it. Bytes behind its last unit are dropped and their room given
// back. Returns the kind of the file.
UnitFileKind LoadUnits(Librarian& lib, dos::RecordFile opened, std::string_view name) {
    LoadedFile& file = LoadWholeFile(lib.out, lib.arena, std::move(opened));
    // Room for the largest symbol section; not zero-filled, as every byte
    // looked at is read first.
    auto symbols = std::make_unique_for_overwrite<std::uint8_t[]>(0x10000);
    ReadLoaded(lib.out, file, 0, symbols.get(), FirstReadBytes);
    UnitFileKind kind = ClassifyUnitFile(symbols.get(), file.bytes, name);
    if (kind == KindInvalid) NotAUnitFile(lib.out, name);

    std::uint32_t blockEnd = 16 * ParagraphsFor(file.bytes);
    std::uint32_t next = 0;
    do {
        const UnitEntry& unit = lib.units.emplace_back(ReadUnit(lib, file, next, symbols.get(), name));
        next = unit.offset + unit.span;
        if (next >= blockEnd) break;
        ReadLoaded(lib.out, file, next, symbols.get(), FirstReadBytes);
    } while (HasUnitMagic(symbols.get()));
    ArenaFree(lib.arena, blockEnd - next);
    return kind;
}

}  // namespace

void OpenLibrary(Librarian& lib, const std::vector<std::string>& params) {
    lib.units.clear();
    lib.arena.SetCapacity(lib.arenaBytes);
    ParseCommandLine(lib.out, params, lib.cmd);

    std::string typed = lib.cmd.LibName.str();
    std::string fitted = UpStr(FitDosPath(lib.cmd.LibDosName));
    auto libraryName = [&](std::string_view ext) {
        std::string name = WithDefaultExt(fitted, ext);
        return lib.cmd.LibDosTyped ? name : NameTypedOnHost(WithDefaultExt(UpStr(lib.cmd.LibDosName), ext), name);
    };
    // Held on the names the library is then looked for by, which a name
    // typed the Linux way may keep whole.
    if (ChangesLibrary(lib.cmd)) lib.lock.Hold(libraryName("TPL"), libraryName("TPU"));
    lib.LibName = libraryName("TPL");
    dos::RecordFile file;
    if (!CanOpenFile(lib.LibName, file)) {
        lib.LibName = libraryName("TPU");
        if (!CanOpenFile(lib.LibName, file)) Fatal(lib.out, typed + " not found");
    }
    lib.LibKind = LoadUnits(lib, std::move(file), lib.LibName);
}

UnitOption UnitOptionOf(const OptionEntry& option) {
    std::string_view arg = option.Arg.view();
    std::string fileName = UnitFileName(arg);
    if (!option.DosTyped) fileName = NameTypedOnHost(UpStr(WithDefaultExt(arg, "TPU")), fileName);
    return {arg, option.UnitName, fileName};
}

std::size_t FindUnit(const Librarian& lib, std::string_view unitName) {
    for (std::size_t i = 0; i < lib.units.size(); ++i) {
        if (lib.units[i].name == unitName) return i;
    }
    return NoUnit;
}

void ListLibrary(const Librarian& lib) {
    WriteLine(lib.out, "Unit             Code  Data  Syms   Uses");
    for (const UnitEntry& unit : lib.units) {
        std::string row = PadToWidth(unit.name, ' ', 15);
        row += rts::PaddedText(unit.codeSize, 6);
        row += rts::PaddedText(unit.dataSize, 6);
        row += rts::PaddedText(unit.symSize, 6);
        if (!unit.uses.empty()) row += "   " + unit.uses;
        WriteLine(lib.out, row);
    }
}

void ExtractUnit(Librarian& lib, const UnitOption& option) {
    if (lib.LibKind != KindLibrary) {
        WriteLine(lib.out, "Extract option allowed only with TPL files");
        return;
    }
    std::size_t found = FindUnit(lib, option.unitName);
    if (found == NoUnit) {
        WriteLine(lib.out, "Can't find unit: " + std::string(option.arg));
        return;
    }
    if (dos::SameFile(option.fileName, lib.LibName)) {
        Fatal(lib.out, "Can't extract onto the library itself: " + option.fileName);
    }
    WriteLine(lib.out, "Extracting unit: " + option.fileName);
    const UnitEntry& unit = lib.units[found];
    SafeOutputFile file(lib.out, option.fileName);
    file.Copy(*unit.file, unit.offset, unit.span);
    file.Commit();
}

void DeleteUnit(Librarian& lib, const UnitOption& option, bool& changed) {
    if (lib.LibKind != KindLibrary) {
        WriteLine(lib.out, "Delete option allowed only with TPL files");
        return;
    }
    std::size_t found = FindUnit(lib, option.unitName);
    if (found == NoUnit) {
        WriteLine(lib.out, "Can't find unit: " + std::string(option.arg));
        return;
    }
    WriteLine(lib.out, "Deleting unit:   " + option.unitName);
    // The image stays where it lies; it is only left out of the list, and so
    // out of the library written.
    ArenaFree(lib.arena, lib.units[found].span);
    lib.units.erase(lib.units.begin() + static_cast<std::ptrdiff_t>(found));
    changed = true;
}

void AddUnit(Librarian& lib, const UnitOption& option, bool& changed) {
    dos::RecordFile file;
    if (!CanOpenFile(option.fileName, file)) {
        WriteLine(lib.out, "Unable to open   " + option.fileName);
        return;
    }
    if (FindUnit(lib, option.unitName) != NoUnit) DeleteUnit(lib, option, changed);
    WriteLine(lib.out, "Adding unit:     " + option.fileName);
    LoadUnits(lib, std::move(file), option.fileName);
    changed = true;
}

void WriteLibrary(Librarian& lib) {
    // A unit file's units go to the .TPL of its name. A library is rewritten
    // under the name it was read by: a name typed the Linux way keeps an
    // extension longer than TPL (mylib.tpl~), which a new one would cut off
    // to name another file.
    if (lib.LibKind != KindLibrary) lib.LibName = WithExt(lib.LibName, "TPL");
    if (lib.units.empty()) {
        Fatal(lib.out, lib.LibName.str() + " would hold no units; the library is left unchanged");
    }
    WriteLine(lib.out, "Writing " + lib.LibName.str());
    // Units that lay back to back in one file go out in one copy.
    SafeOutputFile file(lib.out, lib.LibName, lib.cmd.LibTypedName);
    for (std::size_t first = 0; first < lib.units.size();) {
        const UnitEntry& start = lib.units[first];
        std::uint32_t end = start.offset + start.span;
        std::size_t next = first + 1;
        for (; next < lib.units.size() && lib.units[next].file == start.file && lib.units[next].offset == end; ++next) {
            end += lib.units[next].span;
        }
        file.Copy(*start.file, start.offset, end - start.offset);
        first = next;
    }
    file.Commit();
}

void RunOptions(Librarian& lib) {
    const CommandLine& cmd = lib.cmd;
    if (cmd.optionCount == 0) {
        ListLibrary(lib);
        return;
    }
    bool changed = false;
    for (char pass : {'*', '-', '+'}) {
        for (std::size_t i = 0; i < cmd.optionCount; ++i) {
            const OptionEntry& option = cmd.options[i];
            if (option.Op != pass) continue;
            const UnitOption unit = UnitOptionOf(option);
            if (pass == '*') ExtractUnit(lib, unit);
            if (pass == '-') DeleteUnit(lib, unit, changed);
            if (pass == '+') AddUnit(lib, unit, changed);
        }
    }
    if (changed) WriteLibrary(lib);
}

namespace {

// The run itself: the banner, OpenLibrary, RunOptions. Whatever it holds is
// given back when it ends, by whatever path.
void RunLibrarian(const std::vector<std::string>& params, const RunSettings& settings) {
    Librarian lib;
    lib.out.fd = settings.outputFd;
    lib.arenaBytes = settings.arenaBytes;
    WriteBanner(lib.out);
    OpenLibrary(lib, params);
    RunOptions(lib);
}

}  // namespace

RunStop Run(const std::vector<std::string>& params, const RunSettings& settings) {
    const Output out{settings.outputFd};
    try {
        try {
            // The run refuses with its own message, not the stop for heap overflow.
            const rts::AllocationFailuresThrow allocationFailures;
            RunLibrarian(params, settings);
        } catch (const std::bad_alloc&) {
            // A file, or what the run builds of it, that does not fit: the
            // library stays as it was, and a temporary file went with the run.
            Fatal(out, "Insufficient memory");
        }
    } catch (const RunStop& stop) {
        ReportRunStop(out, stop);
        return stop;
    }
    return {};
}

}  // namespace kestral
