#include "kestral/command_line.h"

#include "kestral/names.h"
#include "platform/dos/dos.h"

namespace kestral {
namespace {

[[noreturn]] void Unrecognized(const Output& out, const std::string& param) {
    Fatal(out, "Unrecognized option: " + param);
}

}  // namespace

void WriteBanner(const Output& out) {
    WriteLine(out, "TPU Librarian.  Version 2.0");
    WriteLine(out, "");
}

void ShowUsage(const Output& out) {
    WriteLine(out, "Usage: KESTRAL tplfile[.TPL] [Options]");
    WriteLine(out, "");
    WriteLine(out, "Options:");
    WriteLine(out, "  /- unitname   Delete the specified unit");
    WriteLine(out, "  /+ unitname   Add the specified unit");
    WriteLine(out, "  /* unitname   Extract the specified unit");
    WriteLine(out, "  /?            Display this help message");
    EndRun(0);
}

void AddOption(const Output& out, const std::vector<std::string>& params, std::size_t& i, char c,
               CommandLine& cmd) {
    if (i + 1 >= params.size()) Fatal(out, std::string("Missing argument for /") + c + " option");
    ++i;
    if (cmd.optionCount == MaxOptions) {
        Fatal(out, "Too many options: at most " + std::to_string(MaxOptions) + " are allowed");
    }
    // A Linux path, and a file to add typed the Linux way, must fit whole: a
    // cut could name another file.
    std::string dosForm = dos::FromHostArgument(params[i]);
    const bool dosTyped = dos::IsDosTyped(params[i]);
    if (dosForm.size() > decltype(OptionEntry::Arg)::Capacity &&
        (dos::IsHostArgument(params[i]) || (!dosTyped && c == '+'))) {
        Fatal(out, "Path too long: " + params[i]);
    }
    OptionEntry& entry = cmd.options[cmd.optionCount++];
    entry.Op = c;
    entry.Arg = UpStr(dosForm);
    entry.DosTyped = dosTyped;
    // A Linux path names its unit by its last component as typed: the DOS
    // form of an existing file is, for a long name, the fitted name of what
    // may be another unit (VERYLONG for verylongunitname.tpu).
    const bool converted = dosForm != params[i];
    entry.UnitName = UnitNameOf(converted ? params[i].substr(params[i].rfind('/') + 1) : entry.Arg.str());
}

bool ChangesLibrary(const CommandLine& cmd) {
    for (std::size_t i = 0; i < cmd.optionCount; ++i) {
        if (cmd.options[i].Op != '*') return true;
    }
    return false;
}

void ParseCommandLine(const Output& out, const std::vector<std::string>& params, CommandLine& cmd) {
    if (params.empty()) ShowUsage(out);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& param = params[i];
        bool isSwitch = !param.empty() && (param[0] == '/' || param[0] == '-');
        if (isSwitch && !(param[0] == '/' && dos::IsHostArgument(param))) {
            if (param.size() != 2) Unrecognized(out, param);
            char c = UpChar(param[1]);
            if (c == '*' || c == '-' || c == '+') {
                AddOption(out, params, i, c, cmd);
            } else if (c == '?') {
                ShowUsage(out);
            } else {
                Unrecognized(out, param);
            }
        } else if (param == "?") {
            ShowUsage(out);
        } else if (cmd.LibName.empty()) {
            cmd.LibName = param;
            // A host path is converted whole: its DOS form is what must fit in 64,
            // and so must a name typed the Linux way, which is used whole where
            // it names a file: cut, it could name another.
            cmd.LibDosTyped = dos::IsDosTyped(param);
            cmd.LibDosName = dos::FromHostArgument(param);
            if (!cmd.LibDosTyped) cmd.LibTypedName = param.substr(param.rfind('/') + 1);
            constexpr std::size_t MaxLibName = decltype(CommandLine::LibName)::Capacity;
            if ((WithDefaultExt(FitDosPath(cmd.LibDosName), "TPL").size() > MaxLibName && dos::IsHostArgument(param)) ||
                (!cmd.LibDosTyped && WithDefaultExt(cmd.LibDosName, "TPL").size() > MaxLibName)) {
                Fatal(out, "Path too long: " + param);
            }
        } else {
            Unrecognized(out, param);
        }
    }
    if (cmd.LibName.empty()) Fatal(out, "No .TPU or .TPL file specified. Enter \"KESTRAL\" for help.");
}

}  // namespace kestral
