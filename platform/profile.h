// Private-profile (ini) files with the semantics the tool's and the SDK's files
// were written for: case-insensitive sections and keys, the first matching
// section and key win, a missing file or key reads as the default, and a write
// creates the file and the section. Files may start with a UTF-8 BOM and use
// CRLF or LF line ends; both are kept when a file is rewritten.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Reads the value of `key` in `section` of the file at `path` into `buf`.
// Surrounding blanks of the value are dropped, and one pair of matching quotes
// ('...' or "...") around it is removed. A missing file, section or key (or a
// key line without "=") gives `default_value` (null means "") with its
// trailing blanks removed.
//
// Returns the number of characters copied, without the terminating NUL. When
// the value does not fit, it is cut to size - 1 characters and the result is
// size - 1. `buf` is always NUL-terminated when size > 0; nothing is written
// when size == 0.
//
// Enumeration: with a null `section` the buffer receives every section name,
// with a null `key` every key name of `section`; each name is NUL-terminated
// and the list ends with a second NUL. A list that does not fit is cut and
// still ends with two NULs, and the result is then size - 2.
std::size_t get_profile_string(const char* section, const char* key, const char* default_value,
                               char* buf, std::size_t size, const char* path);

// The same lookup without a size limit (no enumeration form).
std::string get_profile_string(const std::string& section, const std::string& key,
                               const std::string& default_value, const std::string& path);

// Reads an integer the way the tool's files have always been read: the value
// is read as text into a 30-byte buffer; an empty or missing value gives
// `default_value`; otherwise optional leading blanks, an optional "+" or "-",
// an optional "0x" (hex), "0o" (octal) or "0b" (binary) prefix, then digits up
// to the first character that is not one. No digits at all gives 0. The value
// wraps modulo 2^32 ("4294967297" reads as 1, "-1" as -1).
int get_profile_int(const char* section, const char* key, int default_value, const char* path);

// Sets `key` in `section` to `value`, creating the file and the section when
// they are missing and replacing the first matching key in place. A null
// `value` deletes the key; a null `key` deletes the whole (first matching)
// section. Values with surrounding blanks, or that begin and end with the same
// quote, are written in double quotes so that they read back unchanged.
//
// The file is replaced atomically (written beside it and renamed over it), its
// mode is kept, a symbolic link is written through, and writers of the same
// file in one process are serialised, so none loses another's entry.
//
// Returns false when `section` is null, when a name or value would break the
// file's line structure (a CR or LF anywhere, "=" in a key, "]" in a section,
// a key starting with "[" or ";"), or when the file cannot be written.
bool write_profile_string(const char* section, const char* key, const char* value, const char* path);

}  // namespace platform
