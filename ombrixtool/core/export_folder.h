#pragma once
// Whether a folder chosen for a picture export already holds files. Pictures
// never replace a file (a taken name gets "_2", "_3", ...), but the operator
// who picks a folder with older pictures in it should know that the new ones
// will be mixed in among them.

#include <string>

// The question (section "Tips") the window asks before such an export.
constexpr const char* FOLDER_HOLDS_FILES_TIP =
    "The folder already contains files. Export anyway? Existing files are kept; new pictures get a numbered name.";

// True when the folder holds at least one entry that is not a folder itself
// (files, links, anything an export could be mixed up with). A folder that
// cannot be read counts as empty: the export then reports its own error.
bool FolderHoldsFiles(const std::string& folder);
