#pragma once
// The project's source files that went into a linked program: every object
// the linker took, as its map file lists them (the program's own objects and
// the archive members it pulled in), each object's source, and the project
// headers those include, directly or through each other.
#include <string>
#include <vector>

namespace mancheck {

struct LinkedProgram {
    std::string mapFile;     // written by the linker (-Map)
    std::string linkDir;     // where the link ran: relative names in the map start there, or at buildRoot
    std::string sourceRoot;  // the sources; includes in quotes are found from here or beside the includer
    std::string buildRoot;   // the build tree, laid out as the sources are
};

// The files in order of first appearance; empty with `problem` set when the
// map cannot be read or an object's source is not found.
std::vector<std::string> LinkedSources(const LinkedProgram& program, std::string& problem);

}  // namespace mancheck
