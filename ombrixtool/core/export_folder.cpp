#include "ombrixtool/core/export_folder.h"

#include <filesystem>
#include <system_error>

bool FolderHoldsFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // Stops at the first file: a folder of thousands of pictures is not
    // listed to the end just to say yes.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        if (!it->is_directory(statError))
            return true;
    }
    return false;
}
