/*
 * Builds the demo's help file in memory from a constant table of page texts. Each row is copied
 * into one toolkit record, and the record's position in the returned vector is its record number.
 * Continuation links are such numbers, so the order of the table is part of the data.
 */
#include "helpgen/help_pages.h"

namespace helpgen {

namespace {

// A row holds the number of the record that continues it, or 0 where no page follows: record 1
// leads to 15, whose own 0 ends the topic.
struct PageText {
    std::uint16_t next;
    // A row with fewer strings would leave null pointers here, so blank lines are written out as
    // "".
    const char* lines[toolkit::HelpLinesPerRecord];
};

// Record 0 gives the line width and the lines per page; records 1 and 2 start
// two-page topics continued in records 15 and 14.
constexpr PageText Pages[] = {
    {0, {"70", "4", "5", ""}},
    {15, {"Welcome to the Orbelle Computing User-Interface Maker",
          "This Help utility <F1> provides information on the", "current choices available",
          "Select an item, and try <F1> again"}},
    {14, {"Menu Data-Entry Demo", "Entries written in Black cannot be selected", "until the mask is changed",
          "hit <Enter> on the variable of your choice"}},
    {0, {"Numbers can be entered directly", "or selected from a menu", "2", "3"}},
    {0, {"Set File Search Path", "Set File Search Mask", "Last File Selected", "Fg/Bg - Demo for pick list"}},
    {0, {"Demonstrates use of", "Pull-Down-Menu masks", "2", "3"}},
    {0, {"Hit <enter> to scroll through choices", "1", "2", "3"}},
    {0, {"Get User Input", "Reals must have leading 0 ==> \"0.02\"", "Reals also accept 2e-2 ==> \"0.02\"", "3"}},
    {0, {"User 1 - Shows Global Vars", "User 2 - Window Data Entry", "User 3 = Good Beep", "User 4 = Bad Beep"}},
    {0, {"Select \"Confirm\" to continue", "or \"Cancel\" to return", "2", "3"}},
    {0, {"User Procedure 1 Help", "1", "2", "3"}},
    {0, {"User Procedure 2 Help", "1", "2", "3"}},
    {0, {"User Procedure 3 Help", "1", "Emits a \"good\" beep", "3"}},
    {0, {"User Procedure 4 Help", "1", "Emits a \"bad\" beep", "3"}},
    {0, {"These Variables can be used by your programs", "when executed from the Execute Menu", "", ""}},
    {0, {"\"Execute\"     - Sample User executable routines", "\"File Select\" - Sample Pick file/Pick Color",
         "\"Data Entry\"  - Sample Data Entry", "\"Quit\"        - Exit to Dos"}},
};

}  // namespace

// Append new pages at the end: one inserted before record 14 would shift the later records and
// leave the links 14 and 15 pointing at the wrong pages.
std::vector<toolkit::HelpRecord> HelpPages() {
    std::vector<toolkit::HelpRecord> records;
    for (const PageText& page : Pages) {
        toolkit::HelpRecord record;
        record.Next = page.next;
        for (int i = 0; i < toolkit::HelpLinesPerRecord; ++i) record.Lines[i] = page.lines[i];
        records.push_back(record);
    }
    return records;
}

}  // namespace helpgen
