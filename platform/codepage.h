// Text conversion between UTF-8 (the wire, the JSON and the language files) and
// the "system code page" that applications use: the codeset of the process's
// locale (nl_langinfo(CODESET)). A process in the C/POSIX locale counts as
// UTF-8, so conversion is then a plain bounded copy.
//
// Also the Windows language ids and ANSI code page that the locale name stands
// for (zh_CN -> 2052 and 936), which decide the tool's default language.
//
// Tests inject a codeset and a locale name, so no locale has to be installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Bounded conversions. `in` is read up to its NUL (or `in_size` bytes, where
// given). At most out_size - 1 bytes of text are written, then a NUL; nothing
// at all when out_size == 0. The output is cut only between whole characters.
// Characters the target cannot hold, and malformed input bytes, become '?'.
// Returns the number of bytes written, without the NUL. `in` and `out` may not
// overlap (use the in-place forms for that).
std::size_t utf8_to_system(const char* in, char* out, std::size_t out_size);
std::size_t system_to_utf8(const char* in, char* out, std::size_t out_size);
std::size_t utf8_to_system(const char* in, std::size_t in_size, char* out, std::size_t out_size);
std::size_t system_to_utf8(const char* in, std::size_t in_size, char* out, std::size_t out_size);

// Converts a fixed-size text field in place: the field holds text up to its
// first NUL or its full size, and receives the converted text, cut to fit and
// NUL-terminated within `field_size`.
std::size_t utf8_to_system_in_place(char* field, std::size_t field_size);
std::size_t system_to_utf8_in_place(char* field, std::size_t field_size);

// Unbounded forms.
std::string utf8_to_system(std::string_view in);
std::string system_to_utf8(std::string_view in);

// The codeset the system code page stands for ("UTF-8", "GBK", ...), after
// any override; the C/POSIX locale's ASCII codeset is reported as "UTF-8".
std::string system_codeset();
bool system_codeset_is_utf8();

// Windows language ids (LANGID) and ANSI code page derived from the locale
// name (LC_ALL, else LC_CTYPE / LC_MESSAGES, else LANG; "C" and "POSIX" count
// as en_US). The user id follows the messages locale, the system id and the
// code page the character-type locale.
std::uint16_t system_default_lang_id();
std::uint16_t user_default_lang_id();
unsigned ansi_code_page();

// Pure mappings from a locale name such as "zh_CN.GBK" or "ja_JP.UTF-8@x".
std::uint16_t lang_id_for_locale(std::string_view locale_name);
unsigned ansi_code_page_for_locale(std::string_view locale_name);

// Test hooks. A non-null codeset replaces the locale's codeset for every
// conversion; a non-null locale name replaces the environment for the
// language ids and the code page. Null restores the real value.
void set_system_codeset_override(const char* codeset);
void set_locale_name_override(const char* locale_name);

}  // namespace platform
