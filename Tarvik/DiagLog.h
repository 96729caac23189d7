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

}  // namespace tarvik

#define TV_WHERE ::tarvik::SourceName(__FILE__), __LINE__
