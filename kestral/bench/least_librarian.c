/* The least a librarian's run must do, in plain system calls, for the
 * benchmarks to hold kestral against:
 *
 *   least_librarian list LIB           every unit checked, one line each
 *   least_librarian extract LIB NAME   every unit checked, NAME copied to NAME.TPU
 *   least_librarian delete LIB NAME    every unit checked, the rest copied over LIB
 *   least_librarian add LIB FILE       every unit of both checked, both copied over LIB
 *
 * A unit is checked as kestral checks it: its magic, its section sizes within
 * the file and its own entry and uses chain within its symbol section, read
 * with one read of its first 4 KiB and a second for a longer symbol section.
 * A file is written beside its target, flushed, renamed over it, and the
 * directory flushed. Lines go to standard error, one write each. Exit code 1
 * for any failure. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FirstRead = 4096, PieceBytes = 1 << 20, MaxUnits = 1 << 16 };

struct Unit {
    off_t offset;
    uint32_t span;
    char name[256];
};

static struct Unit units[MaxUnits];
static size_t unitCount;
static uint8_t symbols[0x10000];

static void Fail(void) { exit(1); }

static uint16_t Word(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

static uint32_t Padded(uint32_t n) { return (n + 15) / 16 * 16; }

static void ReadAt(int fd, void* to, size_t count, off_t at) {
    if (pread(fd, to, count, at) != (ssize_t)count) Fail();
}

static void WriteAll(int fd, const void* from, size_t count) {
    if (write(fd, from, count) != (ssize_t)count) Fail();
}

static void Line(const char* text, size_t length) {
    char line[1024];
    memcpy(line, text, length);
    memcpy(line + length, "\r\n", 2);
    WriteAll(2, line, length + 2);
}

static void Message(const char* before, const char* text) {
    char line[1024];
    Line(line, (size_t)snprintf(line, sizeof line, "%s%s", before, text));
}

static int EntryInside(uint32_t entry, uint32_t symSize) {
    return entry + 3 <= symSize && entry + 10 + symbols[entry + 2] <= symSize;
}

static uint16_t NextUses(uint32_t entry) { return Word(symbols + entry + 8 + symbols[entry + 2]); }

/* Checks the unit whose symbol section is in symbols, with available bytes
 * of the file from its start on; returns its span. */
static uint32_t CheckUnit(off_t available) {
    uint32_t symSize = Word(symbols + 0x18);
    uint32_t start = 0, end = 0;
    if (symSize < 0x40) Fail();
    for (int field = 0x18; field <= 0x1E; field += 2) {
        uint32_t size = Word(symbols + field);
        if (size != 0) end = start + size;
        start += Padded(size);
    }
    if (end > available) Fail();
    uint32_t entry = Word(symbols + 0x08);
    for (uint32_t steps = 0;; ++steps) {
        if (steps >= symSize || !EntryInside(entry, symSize)) Fail();
        entry = NextUses(entry);
        if (entry == 0) return start;
    }
}

/* Walks and checks every unit of a file; calls row for each one when given.
 * Returns where the last unit ends. */
static off_t WalkUnits(int fd, void (*row)(void)) {
    struct stat st;
    if (fstat(fd, &st) != 0) Fail();
    off_t blockEnd = Padded((uint32_t)st.st_size);
    off_t at = 0;
    do {
        size_t first = st.st_size - at < FirstRead ? (size_t)(st.st_size - at) : FirstRead;
        ReadAt(fd, symbols, first, at);
        memset(symbols + first, 0, FirstRead - first);
        if (memcmp(symbols, "TPU5", 4) != 0) {
            if (at == 0) Fail();
            break;
        }
        uint16_t symSize = Word(symbols + 0x18);
        if (symSize > FirstRead) ReadAt(fd, symbols + FirstRead, symSize - FirstRead, at + FirstRead);
        struct Unit* unit = &units[unitCount++];
        unit->offset = at;
        unit->span = CheckUnit(st.st_size - at);
        uint16_t own = Word(symbols + 0x08);
        memcpy(unit->name, symbols + own + 3, symbols[own + 2]);
        unit->name[symbols[own + 2]] = '\0';
        if (row != NULL) row();
        at += unit->span;
    } while (at < blockEnd && unitCount < MaxUnits);
    return at;
}

static void ListRow(void) {
    char line[1024];
    uint16_t own = Word(symbols + 0x08);
    int n = snprintf(line, sizeof line, "%-15s%6u%6u%6u", units[unitCount - 1].name, Word(symbols + 0x1A),
                     (unsigned)(uint16_t)(Word(symbols + 0x1E) + Word(symbols + 0x20)), Word(symbols + 0x18));
    const char* separator = "   ";
    for (uint32_t entry = NextUses(own); entry != 0; entry = NextUses(entry), separator = ",") {
        n += snprintf(line + n, sizeof line - (size_t)n, "%s%.*s", separator, symbols[entry + 2],
                      (const char*)symbols + entry + 3);
    }
    Line(line, (size_t)n);
}

static const struct Unit* Find(const char* name) {
    for (size_t i = 0; i < unitCount; ++i) {
        if (strcmp(units[i].name, name) == 0) return &units[i];
    }
    Fail();
    return NULL;
}

static void CopyRange(int from, off_t offset, off_t bytes, int to) {
    size_t size = bytes < PieceBytes ? (size_t)bytes : PieceBytes;
    char* piece = malloc(size > 0 ? size : 1);
    if (piece == NULL) Fail();
    while (bytes > 0) {
        size_t take = bytes < (off_t)size ? (size_t)bytes : size;
        ReadAt(from, piece, take, offset);
        WriteAll(to, piece, take);
        offset += (off_t)take;
        bytes -= (off_t)take;
    }
    free(piece);
}

static char temp[4096];

static int CreateBeside(const char* target) {
    snprintf(temp, sizeof temp, "%s.least", target);
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) Fail();
    return fd;
}

static void PutInPlace(int fd, const char* target) {
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp, target) != 0) Fail();
    const char* slash = strrchr(target, '/');
    char dir[4096] = ".";
    if (slash != NULL) snprintf(dir, sizeof dir, "%.*s", (int)(slash - target), target);
    int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || fsync(dirFd) != 0 || close(dirFd) != 0) Fail();
}

int main(int argc, char** argv) {
    if (argc < 3) Fail();
    const char* op = argv[1];
    const char* lib = argv[2];
    Message("TPU Librarian.  Version 2.0", "");
    Message("", "");
    int fd = open(lib, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail();
    if (strcmp(op, "list") == 0) {
        Message("Unit             Code  Data  Syms   Uses", "");
        WalkUnits(fd, ListRow);
        return 0;
    }
    if (argc < 4) Fail();
    off_t end = WalkUnits(fd, NULL);
    if (strcmp(op, "extract") == 0) {
        const struct Unit* unit = Find(argv[3]);
        char target[300];
        snprintf(target, sizeof target, "%s.TPU", unit->name);
        Message("Extracting unit: ", target);
        int out = CreateBeside(target);
        CopyRange(fd, unit->offset, unit->span, out);
        PutInPlace(out, target);
    } else if (strcmp(op, "delete") == 0) {
        const struct Unit* unit = Find(argv[3]);
        Message("Deleting unit:   ", unit->name);
        Message("Writing ", lib);
        int out = CreateBeside(lib);
        CopyRange(fd, 0, unit->offset, out);
        CopyRange(fd, unit->offset + unit->span, end - unit->offset - unit->span, out);
        PutInPlace(out, lib);
    } else if (strcmp(op, "add") == 0) {
        int added = open(argv[3], O_RDONLY | O_CLOEXEC);
        if (added < 0) Fail();
        Message("Adding unit:     ", argv[3]);
        off_t addedEnd = WalkUnits(added, NULL);
        Message("Writing ", lib);
        int out = CreateBeside(lib);
        CopyRange(fd, 0, end, out);
        CopyRange(added, 0, addedEnd, out);
        PutInPlace(out, lib);
    } else {
        Fail();
    }
    return 0;
}
