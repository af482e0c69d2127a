#include "man/check/linked_sources.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace mancheck {
namespace {

namespace fs = std::filesystem;

// A name of the map: relative to where the link ran, which is the program's
// build directory or (with some generators) the top of the build.
fs::path Resolved(const LinkedProgram& program, const std::string& name) {
    fs::path inLinkDir = (fs::path(program.linkDir) / name).lexically_normal();
    fs::path inBuildRoot = (fs::path(program.buildRoot) / name).lexically_normal();
    return fs::exists(inLinkDir) || !fs::exists(inBuildRoot) ? inLinkDir : inBuildRoot;
}

// An archive member is found among the objects of the library's target,
// which sit under CMakeFiles/<target>.dir/ beside the archive.
fs::path MemberObject(const fs::path& archive, const std::string& member) {
    std::string target = archive.stem().string();
    if (target.starts_with("lib")) target.erase(0, 3);
    fs::path objects = archive.parent_path() / "CMakeFiles" / (target + ".dir");
    std::error_code error;
    for (fs::recursive_directory_iterator it(objects, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() == member) return it->path();
    }
    return {};
}

// The build lays an object out as <dir>/CMakeFiles/<target>.dir/<source>.o,
// <dir> mirroring the target's folder of the sources, "__" standing for "..".
fs::path SourceOfObject(const LinkedProgram& program, const fs::path& object) {
    fs::path folder, inTarget;
    bool inCMakeFiles = false, inTargetDir = false;
    for (const fs::path& part : object) {
        if (inTargetDir) {
            inTarget /= part == "__" ? fs::path("..") : part;
        } else if (inCMakeFiles) {
            inTargetDir = part.extension() == ".dir";
        } else if (part == "CMakeFiles") {
            inCMakeFiles = true;
        } else {
            folder /= part;
        }
    }
    if (!inTargetDir || inTarget.extension() != ".o") return {};
    inTarget.replace_extension();
    return (fs::path(program.sourceRoot) / folder.lexically_relative(program.buildRoot) / inTarget).lexically_normal();
}

void AddWithIncludes(const fs::path& file, const fs::path& sourceRoot, std::vector<std::string>& files,
                     std::set<std::string>& seen) {
    if (!seen.insert(file.string()).second) return;
    files.push_back(file.string());
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        for (const fs::path& base : {sourceRoot, file.parent_path()}) {
            fs::path header = (base / m[1].str()).lexically_normal();
            if (fs::is_regular_file(header)) {
                AddWithIncludes(header, sourceRoot, files, seen);
                break;
            }
        }
    }
}

}  // namespace

std::vector<std::string> LinkedSources(const LinkedProgram& program, std::string& problem) {
    std::ifstream map(program.mapFile);
    if (!map) {
        problem = "no linker map " + program.mapFile;
        return {};
    }
    // A member's line names the file that needed it too, on the same line
    // when the member's name is short.
    static const std::regex member(R"(^(\S+\.a)\(([^()\s]+\.o)\)(?:\s.*)?$)");
    static const std::regex loaded(R"(^LOAD (\S+\.o)\s*$)");
    std::vector<fs::path> objects;
    for (std::string line; std::getline(map, line);) {
        std::smatch m;
        // Archives named by an absolute path are the system's (the C++
        // run-time), never the project's.
        if (std::regex_match(line, m, member) && fs::path(m[1].str()).is_relative()) {
            fs::path archive = Resolved(program, m[1]);
            fs::path object = MemberObject(archive, m[2]);
            if (object.empty()) {
                problem = "no object " + m[2].str() + " of " + archive.string();
                return {};
            }
            objects.push_back(object);
        } else if (std::regex_match(line, m, loaded) && fs::path(m[1].str()).is_relative()) {
            objects.push_back(Resolved(program, m[1]));
        }
    }
    std::vector<std::string> files;
    std::set<std::string> seen;
    for (const fs::path& object : objects) {
        fs::path source = SourceOfObject(program, object);
        if (source.empty() || !fs::is_regular_file(source)) {
            problem = "no source of " + object.string();
            return {};
        }
        AddWithIncludes(source, fs::path(program.sourceRoot).lexically_normal(), files, seen);
    }
    return files;
}

}  // namespace mancheck
