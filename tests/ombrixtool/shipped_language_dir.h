#pragma once
// Where the language files that ship with the tool live in the source tree.

#include <string>

inline std::string ShippedLanguageDir() {
#ifdef OMBRIX_SOURCE_DIR
    return std::string(OMBRIX_SOURCE_DIR) + "/ombrixtool/Language";
#else
    // The build passes absolute source paths, so this file's own location
    // leads back to the tree when no definition was given.
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/ombrixtool/")) + "/ombrixtool/Language";
#endif
}
