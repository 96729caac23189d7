// The SDK's diagnostic texts. They go to the debug sink (TARVIK_DEBUG), which
// is silent unless the environment asks for it. Texts that name their place
// in the source end in "[file(line)]"; TV_WHERE supplies the two arguments.
#pragma once

namespace tarvik {

void DiagLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The file's own name without its folders, as the texts have always shown it.
constexpr const char* SourceName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

// The texts print an object's address as a decimal number, as they always
// have; on 64-bit only its low half fits.
inline int PointerText(const void* p) { return static_cast<int>(reinterpret_cast<unsigned long>(p)); }

}  // namespace tarvik

#define TV_WHERE ::tarvik::SourceName(__FILE__), __LINE__
