#include "kestral/library.h"

#include <cstring>

#include "kestral/files.h"
#include "kestral/names.h"
#include "platform/rts/numbers.h"

namespace kestral {
namespace {

[[noreturn]] void NotAUnitFile(const Output& out, std::string_view name) {
    Fatal(out, std::string(name) + " is not a version 5.0 TPU or TPL file");
}

// Loads a unit file or library behind the last unit and checks every unit
// in it. Bytes behind its last unit are dropped, so whatever is loaded next
// follows that unit directly. Returns the kind of the file.
UnitFileKind LoadUnits(Librarian& lib, std::string_view name, std::uint32_t& pos) {
    std::uint32_t size = 0;
    pos = LoadWholeFile(lib.out, lib.arena, name, size);
    UnitFileKind kind = ClassifyUnitFile(lib.arena.At(pos), size, name);
    if (kind == KindInvalid) NotAUnitFile(lib.out, name);

    std::uint32_t dataEnd = pos + size;
    std::uint32_t blockEnd = lib.arena.FreePos;
    std::uint32_t cur = pos;
    std::uint32_t next = pos;
    for (;;) {
        if (!IsSoundUnit(lib.arena.At(cur), dataEnd - cur)) NotAUnitFile(lib.out, name);
        next = cur + UnitSpan(lib.arena.At(cur));
        if (next >= blockEnd || !HasUnitMagic(lib.arena.At(next))) break;
        cur = next;
    }
    lib.arena.FreeBytes += static_cast<std::int32_t>(blockEnd - next);
    lib.arena.FreePos = next;
    return kind;
}

// Writes arena bytes from pos as whole records.
void WriteImage(SafeOutputFile& file, const Librarian& lib, std::uint32_t pos, std::uint32_t bytes) {
    file.Write(lib.arena.At(pos), bytes);
}

std::uint32_t LibraryEnd(const Librarian& lib) {
    std::uint32_t last = lib.units.back();
    return last + UnitSpan(lib.arena.At(last));
}

}  // namespace

void OpenLibrary(Librarian& lib, const std::vector<std::string>& params) {
    lib.units.clear();
    lib.FirstUnit = NoUnit;
    if (!lib.arena.Reserve(lib.arenaBytes)) Fatal(lib.out, "Insufficient memory");
    ParseCommandLine(lib.out, params, lib.cmd);

    std::string typed = lib.cmd.LibName.str();
    std::string fitted = UpStr(FitDosPath(lib.cmd.LibDosName));
    if (ChangesLibrary(lib.cmd)) lib.lock.Hold(fitted);
    lib.LibName = WithDefaultExt(fitted, "TPL");
    if (!CanOpenFile(lib.LibName)) {
        lib.LibName = WithDefaultExt(fitted, "TPU");
        if (!CanOpenFile(lib.LibName)) Fatal(lib.out, typed + " not found");
    }
    std::uint32_t pos = 0;
    lib.LibKind = LoadUnits(lib, lib.LibName, pos);
    lib.FirstUnit = pos;
    RelinkUnits(lib, lib.FirstUnit);
}

void RelinkUnits(Librarian& lib, std::uint32_t first) {
    lib.units.clear();
    if (first == NoUnit) return;
    for (std::uint32_t cur = first; cur < lib.arena.FreePos;) {
        lib.units.push_back(cur);
        std::uint32_t next = cur + UnitSpan(lib.arena.At(cur));
        if (next >= lib.arena.FreePos || !HasUnitMagic(lib.arena.At(next))) break;
        cur = next;
    }
}

std::uint32_t FindUnit(const Librarian& lib, std::string_view arg) {
    std::string name = UnitNameOf(arg);
    for (std::uint32_t unit : lib.units) {
        if (UnitName(lib.arena.At(unit)) == name) return unit;
    }
    return NoUnit;
}

void ListLibrary(const Librarian& lib) {
    WriteLine(lib.out, "Unit             Code  Data  Syms   Uses");
    for (std::uint32_t pos : lib.units) {
        const std::uint8_t* unit = lib.arena.At(pos);
        std::uint16_t data = static_cast<std::uint16_t>(ReadWord(unit + InitDataSizeField) +
                                                        ReadWord(unit + UninitDataSizeField));
        std::string row = PadToWidth(UnitName(unit), ' ', 15);
        row += rts::PaddedText(ReadWord(unit + CodeSizeField), 6);
        row += rts::PaddedText(data, 6);
        row += rts::PaddedText(ReadWord(unit + SymSizeField), 6);
        std::uint32_t entry = NextUsesOfs(unit, ReadWord(unit + OwnEntryOfsField));
        if (entry != 0) row += "   ";
        while (entry != 0) {
            row += NameAt(unit, entry);
            entry = NextUsesOfs(unit, entry);
            if (entry != 0) row += ',';
        }
        WriteLine(lib.out, row);
    }
}

void ExtractUnit(Librarian& lib, std::string_view arg) {
    if (lib.LibKind != KindLibrary) {
        WriteLine(lib.out, "Extract option allowed only with TPL files");
        return;
    }
    std::uint32_t unit = FindUnit(lib, arg);
    if (unit == NoUnit) {
        WriteLine(lib.out, "Can't find unit: " + std::string(arg));
        return;
    }
    std::string fileName = UnitFileName(arg);
    if (dos::SameFile(fileName, lib.LibName)) Fatal(lib.out, "Can't extract onto the library itself: " + fileName);
    WriteLine(lib.out, "Extracting unit: " + fileName);
    SafeOutputFile file(lib.out, fileName);
    WriteImage(file, lib, unit, UnitSpan(lib.arena.At(unit)));
    file.Commit();
}

void DeleteUnit(Librarian& lib, std::string_view arg, bool& changed) {
    if (lib.LibKind != KindLibrary) {
        WriteLine(lib.out, "Delete option allowed only with TPL files");
        return;
    }
    std::uint32_t unit = FindUnit(lib, arg);
    if (unit == NoUnit) {
        WriteLine(lib.out, "Can't find unit: " + std::string(arg));
        return;
    }
    WriteLine(lib.out, "Deleting unit:   " + UnitNameOf(arg));
    std::uint32_t span = UnitSpan(lib.arena.At(unit));
    if (unit == lib.units.back()) {
        std::memcpy(lib.arena.At(unit), DeadMagic.data(), DeadMagic.size());
        lib.arena.FreePos = unit;
    } else {
        std::uint32_t successor = unit + span;
        std::memmove(lib.arena.At(unit), lib.arena.At(successor), lib.arena.FreePos - successor);
        lib.arena.FreePos -= span;
    }
    lib.arena.FreeBytes += static_cast<std::int32_t>(span);
    RelinkUnits(lib, lib.FirstUnit);
    changed = true;
}

void AddUnit(Librarian& lib, std::string_view arg, bool& changed) {
    std::string fileName = UnitFileName(arg);
    if (!CanOpenFile(fileName)) {
        WriteLine(lib.out, "Unable to open   " + fileName);
        return;
    }
    if (FindUnit(lib, arg) != NoUnit) DeleteUnit(lib, arg, changed);
    WriteLine(lib.out, "Adding unit:     " + fileName);
    std::uint32_t pos = 0;
    LoadUnits(lib, fileName, pos);
    RelinkUnits(lib, lib.FirstUnit);
    changed = true;
}

void WriteLibrary(Librarian& lib) {
    lib.LibName = WithExt(lib.LibName, "TPL");
    if (lib.units.empty()) {
        Fatal(lib.out, lib.LibName.str() + " would hold no units; the library is left unchanged");
    }
    WriteLine(lib.out, "Writing " + lib.LibName.str());
    // The units lie back to back in list order, so the library is one run
    // of arena bytes.
    SafeOutputFile file(lib.out, lib.LibName);
    WriteImage(file, lib, lib.FirstUnit, LibraryEnd(lib) - lib.FirstUnit);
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
            if (pass == '*') ExtractUnit(lib, option.Arg);
            if (pass == '-') DeleteUnit(lib, option.Arg, changed);
            if (pass == '+') AddUnit(lib, option.Arg, changed);
        }
    }
    if (changed) WriteLibrary(lib);
}

RunStop Run(const std::vector<std::string>& params, const RunSettings& settings) {
    Librarian lib;
    lib.out.fd = settings.outputFd;
    lib.arenaBytes = settings.arenaBytes;
    try {
        WriteBanner(lib.out);
        OpenLibrary(lib, params);
        RunOptions(lib);
    } catch (const RunStop& stop) {
        ReportRunStop(lib.out, stop);
        return stop;
    }
    return {};
}

}  // namespace kestral
