// The program folder: the directory of the running executable, with "/" as
// the separator and no trailing separator (except for "/" itself). Files the
// tool keeps beside itself (config.ini, Language/) are found from here.
#pragma once

#include <string>

namespace platform {

std::string program_dir();

// Tests: a non-empty directory replaces the real one; an empty one restores it.
void set_program_dir_override(const std::string& dir);

}  // namespace platform
