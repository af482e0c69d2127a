// The PC's DOS: file handles over the host files of drive C:, the system
// file table behind them, and directory search into the disk transfer area.
#include <algorithm>

#include "platform/pc/dos_kernel.h"
#include "platform/pc/internal/dos_kernel_data.h"
#include "platform/rts/ascii.h"

namespace pc {
namespace {

constexpr std::uint16_t NameLimit = 128;  // bytes of an ASCIIZ name read
// A DOS file holds at most 4 GiB - 1 bytes: its size is 32 bits.
constexpr std::uint64_t MaxFileBytes = 0xFFFFFFFF;

// Whether DOS makes a file of that name (the last part of a path): not with
// a wildcard, a character that separates the words of a command line or a
// control character, which it refuses in a name.
bool CanNameNewFile(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("\"*+,:;<=>?[]|").find(c) != std::string_view::npos;
    });
}

// What a transfer of count bytes at a position can move: it stops where a DOS
// file ends, as on a full disk.
std::uint32_t RoomFrom(std::uint32_t position, std::uint32_t count) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MaxFileBytes - position));
}

// A read that finds no room left where a DOS file must end: its end of file
// where the host file ends there too, a read fault where the host file goes
// on, so that the rest of it never passes for nothing.
DosError NothingLeftToRead(dos::RecordFile& f) {
    std::uint64_t bytes = 0;
    if (const DosError error = dos::FileBytes(f, bytes); error != DosError::None) return error;
    return bytes > MaxFileBytes ? DosError::DiskRead : DosError::None;
}

}  // namespace

DosError DosKernel::ResolveName(const std::string& name, std::string& dosName, DosDevice& device) {
    std::string s = rts::UpperAscii(name);
    device = DeviceNone;
    if (s.size() >= 2 && s[1] == ':') {
        const char drive = s[0];
        s.erase(0, 2);
        if (drive == 'A' || drive == 'B') {
            for (int attempt = 0; attempt < CritRetryLimit; ++attempt) {
                const std::uint8_t answer = CriticalError(static_cast<std::uint8_t>(drive - 'A'), CritNotReady);
                if (answer == CritFail) return DosError::FailOnCritical;
                if (answer == CritAbort) Terminate(0, false, 0);
                if (answer == CritIgnore) break;
            }
            return DosError::PathNotFound;
        }
        if (drive != 'C') return DosError::InvalidDrive;
    }
    while (!s.empty() && (s.front() == '\\' || s.front() == '/')) s.erase(0, 1);
    std::string component, result;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != '\\' && s[i] != '/') {
            component += s[i];
            continue;
        }
        // Dots alone name the directory itself or the one above; three or
        // more are no name at all, never the directory itself again.
        if (component.size() > 2 && component.find_first_not_of('.') == std::string::npos) {
            return DosError::PathNotFound;
        }
        if (component == "..") {
            // The directory above, by the name as written: nothing lies above drive C:'s root.
            if (result.empty()) return DosError::PathNotFound;
            const std::size_t up = result.find_last_of('\\');
            result.erase(up == std::string::npos ? 0 : up);
        } else if (!component.empty() && component != ".") {
            result += (result.empty() ? "" : "\\") + component;
        }
        component.clear();
    }
    if (result.empty()) return DosError::PathNotFound;
    const std::string last =
        result.substr(result.find_last_of('\\') == std::string::npos ? 0 : result.find_last_of('\\') + 1);
    // A device name is one with any extension, and with or without its colon.
    std::string base = last.substr(0, last.find('.'));
    if (!base.empty() && base.back() == ':') base.pop_back();
    if (base == "CON") device = DeviceCon;
    if (base == "NUL") device = DeviceNul;
    if (base == "PRN" || base == "LPT1") device = DevicePrn;
    for (const char* port : {"LPT2", "LPT3", "AUX", "COM1", "COM2", "COM3", "COM4"}) {
        if (base == port) device = DeviceUnattached;
    }
    dosName = result;
    return DosError::None;
}

DosError DosKernel::ResolveNameAtDx(const Registers& r, std::string& dosName, DosDevice& device) {
    return ResolveName(machine.memory.Asciiz(MakeFar(r.ds, r.dx), NameLimit), dosName, device);
}

DosError DosKernel::HandleSlot(std::uint16_t handle, int& sft) {
    if (handle >= PspHandleSlots) return DosError::InvalidHandle;
    const std::uint8_t entry =
        machine.memory.Byte(MakeFar(CurrentPsp(), static_cast<std::uint16_t>(PspHandles + handle)));
    if (entry == UnusedHandle || entry >= files_.size() || !files_[entry]) return DosError::InvalidHandle;
    sft = entry;
    return DosError::None;
}

DosError DosKernel::NewHandle(std::shared_ptr<OpenFile> file, std::uint16_t& handle) {
    const std::uint16_t psp = CurrentPsp();
    for (std::uint16_t h = 0; h < PspHandleSlots; ++h) {
        const FarPtr slot = MakeFar(psp, static_cast<std::uint16_t>(PspHandles + h));
        if (machine.memory.Byte(slot) != UnusedHandle) continue;
        auto free = std::find(files_.begin(), files_.end(), nullptr);
        if (free == files_.end()) free = files_.insert(files_.end(), nullptr);
        const std::size_t index = static_cast<std::size_t>(free - files_.begin());
        if (index >= UnusedHandle) return DosError::TooManyOpenFiles;
        file->references = 1;
        *free = std::move(file);
        machine.memory.SetByte(slot, static_cast<std::uint8_t>(index));
        handle = h;
        return DosError::None;
    }
    return DosError::TooManyOpenFiles;
}

DosError DosKernel::ReleaseFile(std::uint8_t sft) {
    DosError error = DosError::None;
    if (--files_[sft]->references == 0) {
        if (files_[sft]->device == DeviceNone) error = dos::Close(files_[sft]->file);
        files_[sft].reset();
    }
    return error;
}

DosError DosKernel::OpenOrCreate(Registers& r, Opening how) {
    std::string name;
    DosDevice device = DeviceNone;
    if (DosError error = ResolveNameAtDx(r, name, device); error != DosError::None) return error;
    if (how != Opening::Existing && device == DeviceNone &&
        !CanNameNewFile(std::string_view(name).substr(name.find_last_of('\\') + 1))) {
        return DosError::PathNotFound;
    }
    // The access code is the low three bits of AL: read, write or both.
    const std::uint8_t access = how == Opening::Existing ? r.al() & 7 : 2;
    if (access > 2) return DosError::InvalidAccess;
    auto file = std::make_shared<OpenFile>();
    file->device = device;
    if (device == DeviceNone) {
        const auto mode = access == 0   ? dos::OpenMode::ReadOnly
                          : access == 1 ? dos::OpenMode::WriteOnly
                                        : dos::OpenMode::ReadWrite;
        machine.Work(DiskAccessClocks);
        const DosError error = how == Opening::Create      ? dos::Rewrite(file->file, name, 1)
                               : how == Opening::CreateNew ? dos::CreateNew(file->file, name, 1)
                                                           : dos::Reset(file->file, name, 1, mode);
        if (error != DosError::None) return error;
        if (how != Opening::Existing) ++fileChanges_;  // a file truncated
        file->readOnly = mode == dos::OpenMode::ReadOnly && how == Opening::Existing;
    }
    std::uint16_t handle = 0;
    if (DosError error = NewHandle(file, handle); error != DosError::None) {
        if (device == DeviceNone) (void)dos::Close(file->file);
        return error;
    }
    r.ax = handle;
    return DosError::None;
}

DosError DosKernel::Transfer(Registers& r, bool write) {
    int sft = 0;
    if (DosError error = HandleSlot(r.bx, sft); error != DosError::None) return error;
    OpenFile& file = *files_[sft];
    const FarPtr buffer = MakeFar(r.ds, r.dx);
    const std::uint16_t count = r.cx;
    std::uint16_t done = 0;
    DosError error = DosError::None;
    if (file.device != DeviceNone) {
        error = write ? DeviceWrite(file.device, buffer, count, done) : DeviceRead(file, buffer, count, done);
    } else {
        error = write ? DiskWrite(file, buffer, count, done) : DiskRead(file, buffer, count, done);
    }
    // A transfer that moved some bytes succeeds with their count.
    if (error != DosError::None && done == 0) return error;
    r.ax = done;
    return DosError::None;
}

DosError DosKernel::DiskRead(OpenFile& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done) {
    machine.Work(DiskAccessClocks + count * DiskByteClocks);
    FileBlock& block = file.block;
    const std::uint32_t room = RoomFrom(file.position, count);
    if (count > 0 && room == 0) return NothingLeftToRead(file.file);
    std::uint32_t moved = 0;
    const std::uint8_t* from = nullptr;
    if (file.readOnly) {
        if (!block.Holds(file.position, room, fileChanges_)) {
            block.held = 0;
            std::uint32_t got = 0;
            if (DosError error = dos::ReadAt(file.file, file.position, block.Bytes(),
                                             RoomFrom(file.position, FileBlock::ReadAheadBytes), got);
                error != DosError::None) {
                return error;
            }
            block.start = file.position;
            block.held = got;
            block.changes = fileChanges_;
        }
        from = block.Bytes() + (file.position - block.start);
        moved = std::min(room, block.start + block.held - file.position);
    } else {
        from = block.Bytes();
        if (DosError error = dos::BlockRead(file.file, block.Bytes(), room, &moved); error != DosError::None) {
            return error;
        }
    }
    const auto target = machine.memory.Bytes(LinearOf(buffer), moved);
    std::copy_n(from, moved, target.begin());
    file.position += moved;
    done = static_cast<std::uint16_t>(moved);
    return DosError::None;
}

DosError DosKernel::DiskWrite(OpenFile& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done) {
    // Refused before any work, rather than reported as a write of nothing.
    if (file.readOnly) return DosError::AccessDenied;
    const auto source = machine.memory.Bytes(LinearOf(buffer), count);
    std::copy(source.begin(), source.end(), file.block.Bytes());
    machine.Work(DiskAccessClocks + count * DiskByteClocks);
    std::uint32_t moved = 0;
    const DosError error = dos::BlockWrite(file.file, file.block.Bytes(), RoomFrom(file.position, count), &moved);
    // Counted after the write, so that no block read before it is kept.
    ++fileChanges_;
    file.position += moved;
    done = static_cast<std::uint16_t>(moved);
    return error;
}

DosError DosKernel::FindEntry(Registers& r, bool first) {
    Memory& mem = machine.memory;
    if (first) {
        std::string pattern;
        DosDevice device = DeviceNone;
        std::string text = mem.Asciiz(MakeFar(r.ds, r.dx), NameLimit);
        if (text.empty() || text.back() == '\\' || text.back() == ':') text += "*.*";
        if (DosError error = ResolveName(text, pattern, device); error != DosError::None) return error;
        search_ = std::make_unique<Search>();
        if (const auto error =
                dos::FindFirst(pattern, static_cast<std::uint8_t>(r.cx), search_->rec);
            error != DosError::None) {
            return error;
        }
        search_->inRoot = pattern.find('\\') == std::string::npos;
    } else {
        if (!search_) return DosError::NoMoreFiles;
        if (const auto error = dos::FindNext(search_->rec); error != DosError::None)
            return error;
    }
    // Drive C:'s root is the host directory, which has no parent here.
    while (search_->inRoot && (search_->rec.Name == "." || search_->rec.Name == "..")) {
        if (const auto error = dos::FindNext(search_->rec); error != DosError::None)
            return error;
    }
    const FarPtr dta = mem.Far(DataAt(DataDta));
    const dos::SearchRec& rec = search_->rec;
    mem.SetByte(FarAdd(dta, FoundAttribute), rec.Attr);
    mem.SetWord(FarAdd(dta, FoundTime), static_cast<std::uint16_t>(rec.Time));
    mem.SetWord(FarAdd(dta, FoundDate), static_cast<std::uint16_t>(rec.Time >> 16));
    mem.SetFar(FarAdd(dta, FoundSize), rec.Size);
    mem.SetField(FarAdd(dta, FoundName), rec.Name, FoundNameBytes);
    return DosError::None;
}

// ---- The services of files and search ----------------------------------------------

DosError DosKernel::CurrentDriveService(Registers& r) {
    r.SetAl(2);  // C:
    return DosError::None;
}

DosError DosKernel::SetDtaService(Registers& r) {
    machine.memory.SetFar(DataAt(DataDta), MakeFar(r.ds, r.dx));
    return DosError::None;
}

DosError DosKernel::GetDtaService(Registers& r) {
    const FarPtr dta = machine.memory.Far(DataAt(DataDta));
    r.es = SegmentOf(dta);
    r.bx = OffsetOf(dta);
    return DosError::None;
}

DosError DosKernel::CreateService(Registers& r) { return OpenOrCreate(r, Opening::Create); }

DosError DosKernel::OpenService(Registers& r) { return OpenOrCreate(r, Opening::Existing); }

DosError DosKernel::CreateNewService(Registers& r) { return OpenOrCreate(r, Opening::CreateNew); }

DosError DosKernel::DeleteService(Registers& r) {
    std::string name;
    DosDevice device = DeviceNone;
    if (DosError error = ResolveNameAtDx(r, name, device); error != DosError::None) return error;
    // A device, or a name with a wildcard, is no file to delete.
    if (device != DeviceNone || name.find_first_of("*?") != std::string::npos) return DosError::FileNotFound;
    machine.Work(DiskAccessClocks);
    ++fileChanges_;
    return dos::Erase(name);
}

DosError DosKernel::CloseService(Registers& r) {
    int sft = 0;
    if (DosError error = HandleSlot(r.bx, sft); error != DosError::None) return error;
    machine.memory.SetByte(MakeFar(CurrentPsp(), static_cast<std::uint16_t>(PspHandles + r.bx)), UnusedHandle);
    return ReleaseFile(static_cast<std::uint8_t>(sft));
}

DosError DosKernel::ReadService(Registers& r) { return Transfer(r, false); }

DosError DosKernel::WriteService(Registers& r) { return Transfer(r, true); }

DosError DosKernel::SeekService(Registers& r) {
    int sft = 0;
    if (DosError error = HandleSlot(r.bx, sft); error != DosError::None) return error;
    OpenFile& file = *files_[sft];
    if (file.device != DeviceNone) {
        r.ax = r.dx = 0;
        return DosError::None;
    }
    if (r.al() > 2) return DosError::InvalidFunction;
    std::int64_t base = 0;
    if (r.al() == 1) base = file.position;
    if (r.al() == 2) {
        std::uint64_t bytes = 0;
        if (const auto error = dos::FileBytes(file.file, bytes); error != DosError::None) {
            return error;
        }
        base = static_cast<std::int64_t>(bytes);
    }
    const std::int64_t target = base + static_cast<std::int32_t>((std::uint32_t{r.cx} << 16) | r.dx);
    // A host file larger than a DOS file can be has an end no DOS position names.
    if (target < 0 || static_cast<std::uint64_t>(target) > MaxFileBytes) return DosError::InvalidFunction;
    if (const auto error = dos::Seek(file.file, static_cast<std::uint32_t>(target));
        error != DosError::None) {
        return error;
    }
    file.position = static_cast<std::uint32_t>(target);
    r.ax = static_cast<std::uint16_t>(target);
    r.dx = static_cast<std::uint16_t>(target >> 16);
    return DosError::None;
}

// Device information (4400h): DX bit 7 set for a device, else the drive, C:.
DosError DosKernel::IoctlService(Registers& r) {
    if (r.al() != 0) return DosError::InvalidFunction;
    int sft = 0;
    if (DosError error = HandleSlot(r.bx, sft); error != DosError::None) return error;
    r.dx = files_[sft]->device != DeviceNone ? 0x80 : 2;
    return DosError::None;
}

// The full name of DS:SI into the 128 bytes at ES:DI: "C:\\" and the path of
// the file it reaches, links followed, so two names of one file give one name.
DosError DosKernel::CanonicalNameService(Registers& r) {
    std::string name;
    DosDevice device = DeviceNone;
    Memory& mem = machine.memory;
    if (DosError error = ResolveName(mem.Asciiz(MakeFar(r.ds, r.si), NameLimit), name, device);
        error != DosError::None) {
        return error;
    }
    if (device == DeviceNone) {
        if (const DosError error = dos::TrueName(name, name); error != DosError::None) return error;
    }
    mem.SetAsciiz(MakeFar(r.es, r.di), "C:\\" + name, NameLimit);
    return DosError::None;
}

DosError DosKernel::FindFirstService(Registers& r) { return FindEntry(r, true); }

DosError DosKernel::FindNextService(Registers& r) { return FindEntry(r, false); }

}  // namespace pc
