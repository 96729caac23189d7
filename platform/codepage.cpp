/*
 * Converts text between UTF-8 and the locale's codeset, and maps locale names to Windows language
 * ids and ANSI code pages. Each conversion ends in convert. It reads the codeset on every call,
 * override first, and copies UTF-8 with copy_utf8 when that codeset counts as UTF-8 or iconv
 * cannot open it. Otherwise it runs iconv, writing '?' for what it cannot convert. Ids and code
 * pages come from split_locale and two fixed tables, with the name from locale_name; both
 * overrides share one mutex.
 */
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// Guards both overrides; readers return a copy made under the lock, so a setter on another thread
// never changes a string being read.
std::mutex g_override_mutex;
std::optional<std::string> g_codeset_override;
std::optional<std::string> g_locale_override;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "UTF-8", "utf8", "Utf_8" all name the same codeset.
std::string squeeze(std::string_view name) {
    std::string s;
    for (char c : name)
        if (c != '-' && c != '_') s += ascii_lower(c);
    return s;
}

// Example: "ANSI_X3.4-1968" squeezes to "ansix3.41968"; only '-' and '_' are removed, so the dot
// stays.
bool names_utf8(std::string_view codeset) {
    const std::string s = squeeze(codeset);
    // The C/POSIX locale reports plain ASCII; such a process counts as UTF-8.
    return s.empty() || s == "utf8" || s == "ansix3.41968" || s == "ascii" || s == "usascii";
}

std::string raw_codeset() {
    {
        std::lock_guard lock(g_override_mutex);
        if (g_codeset_override) return *g_codeset_override;
    }
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr ? cs : "";
}

// Length of the UTF-8 sequence at p (at most `avail` bytes): the full length
// when it is well formed and complete, 0 when it is a well-formed start cut
// off by the end of the input, -1 when the first byte starts no valid sequence.
int utf8_sequence(const unsigned char* p, std::size_t avail) {
    const unsigned char c = p[0];
    int len;
    // Only the second byte gets the narrowed lo..hi range; later bytes always take 80..BF.
    // Example: E0 80 80 fails because 80 is below A0.
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // Continuation bytes 80..BF, the overlong leads C0 and C1, and F5..FF start no sequence.
        return -1;
    }
    for (int i = 1; i < len; ++i) {
        // Tested before p[i] is read, so nothing past avail is touched; 0 means every byte present
        // so far was valid.
        if (static_cast<std::size_t>(i) >= avail) return 0;
        const unsigned char b = p[i];
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return -1;
    }
    return len;
}

// UTF-8 on both sides: copy whole characters while they fit; a malformed
// byte becomes '?', a character cut off by the end of the input is dropped.
std::size_t copy_utf8(const char* in, std::size_t in_len, char* out, std::size_t cap) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    std::size_t i = 0, o = 0;
    while (i < in_len) {
        const int n = utf8_sequence(p + i, in_len - i);
        // A character cut off at the end stops the copy rather than becoming '?', as EINVAL does
        // on the iconv path.
        if (n == 0) break;
        if (n < 0) {
            if (o + 1 > cap) break;
            out[o++] = '?';
            ++i;
            continue;
        }
        // A character that does not fit is never split, and copying stops there. Example: cap 2
        // and input "a€" give only "a", since € needs three bytes.
        if (o + static_cast<std::size_t>(n) > cap) break;
        std::memcpy(out + o, in + i, static_cast<std::size_t>(n));
        o += static_cast<std::size_t>(n);
        i += static_cast<std::size_t>(n);
    }
    return o;
}

enum class Direction { from_utf8, to_utf8 };

std::size_t convert(const char* in, std::size_t in_len, char* out, std::size_t out_size, Direction dir) {
    // With no room even for the NUL, nothing at all is written.
    if (out == nullptr || out_size == 0) return 0;
    const std::size_t cap = out_size - 1;
    if (in == nullptr) in_len = 0;
    const std::string codeset = raw_codeset();
    std::size_t written = 0;
    // iconv_open also returns (iconv_t)-1 on failure, so a codeset it does not know takes the same
    // copy path as UTF-8.
    iconv_t cd = names_utf8(codeset) ? reinterpret_cast<iconv_t>(-1)
                 : dir == Direction::from_utf8 ? iconv_open(codeset.c_str(), "UTF-8")
                                               : iconv_open("UTF-8", codeset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // UTF-8, or a codeset iconv does not know: the text stays UTF-8.
        written = copy_utf8(in, in_len, out, cap);
    } else {
        char* inp = const_cast<char*>(in);
        std::size_t inleft = in_len;
        char* outp = out;
        std::size_t outleft = cap;
        while (inleft > 0) {
            if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) break;  // iconv never emits part of a character
            if (errno == EINVAL) break;  // a character cut off by the end of the input
            // EILSEQ: a character the target cannot hold, or malformed input.
            if (outleft == 0) break;
            *outp++ = '?';
            --outleft;
            // From UTF-8 a whole character is skipped, so one '?' stands for it ("€" into
            // ISO-8859-1 skips three bytes); a malformed byte skips one. From the system codeset
            // one byte is skipped.
            std::size_t skip = 1;
            if (dir == Direction::from_utf8) {
                const int n = utf8_sequence(reinterpret_cast<const unsigned char*>(inp), inleft);
                if (n > 0) skip = static_cast<std::size_t>(n);
            }
            inp += skip;
            inleft -= skip;
        }
        // Stateful codesets end in their initial shift state, if it still fits.
        char* before = outp;
        // If writing the reset sequence fails, outp goes back, so the count covers only the bytes
        // kept before it.
        if (iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<std::size_t>(-1)) outp = before;
        written = static_cast<std::size_t>(outp - out);
        iconv_close(cd);
    }
    // written never exceeds cap, which is out_size - 1, so the NUL always lands inside out.
    out[written] = '\0';
    return written;
}

// Like strnlen: the text ends at the first NUL or at in_size, so an unterminated field is not read
// past its size.
std::size_t bounded_length(const char* in, std::size_t in_size) {
    if (in == nullptr) return 0;
    const void* nul = std::memchr(in, 0, in_size);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - in) : in_size;
}

std::size_t convert_in_place(char* field, std::size_t field_size, Direction dir) {
    if (field == nullptr || field_size == 0) return 0;
    // The text is copied first because convert writes into the same field it reads; converting
    // directly would overwrite input not yet read.
    const std::string copy(field, bounded_length(field, field_size));
    return convert(copy.data(), copy.size(), field, field_size, dir);
}

std::string convert_string(std::string_view in, Direction dir) {
    // No codeset needs more than four bytes per input byte (one GBK byte can
    // become at most three UTF-8 bytes; one UTF-8 byte at most a '?').
    std::string out(in.size() * 4 + 4, '\0');
    // The + 4 leaves room for the NUL even for empty input; the resize then drops the NUL and the
    // unused tail.
    const std::size_t n = convert(in.data(), in.size(), out.data(), out.size(), dir);
    out.resize(n);
    return out;
}

// ---- language ids and code pages ----

struct LocaleParts {
    std::string language;   // "zh"
    std::string territory;  // "CN"
};

// Example: "zh_TW.Big5@x" gives zh and TW; "C.UTF-8" cuts to "C", which becomes en and US. The
// language is lower-cased and the territory upper-cased.
LocaleParts split_locale(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    const auto end = name.find_first_of(".@");
    if (end != std::string_view::npos) name = name.substr(0, end);
    LocaleParts parts;
    const auto us = name.find_first_of("_-");
    for (char c : name.substr(0, us)) parts.language += ascii_lower(c);
    if (us != std::string_view::npos)
        for (char c : name.substr(us + 1)) parts.territory += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (parts.language == "c" || parts.language == "posix" || parts.language.empty()) parts = {"en", "US"};
    return parts;
}

// Exact language and territory pairs, checked by lang_id_for_locale before the per-language
// default in kLanguages.
struct TerritoryId {
    const char* language;
    const char* territory;
    std::uint16_t id;
};
constexpr TerritoryId kTerritoryIds[] = {
    {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004}, {"zh", "MO", 0x1404},
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409},
    {"en", "IE", 0x1809}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"es", "MX", 0x080A}, {"pt", "PT", 0x0816}, {"nl", "BE", 0x0813},
};

// Example: "ja_JP" has no pair in kTerritoryIds, so it gets 0x0411 and code page 932 from this
// table.
struct LanguageInfo {
    const char* language;
    std::uint16_t id;  // the language's primary id with its default sub-language
    unsigned code_page;
};
constexpr LanguageInfo kLanguages[] = {
    {"zh", 0x0804, 936},  {"ja", 0x0411, 932},  {"ko", 0x0412, 949},  {"en", 0x0409, 1252}, {"de", 0x0407, 1252},
    {"fr", 0x040C, 1252}, {"es", 0x0C0A, 1252}, {"it", 0x0410, 1252}, {"pt", 0x0416, 1252}, {"nl", 0x0413, 1252},
    {"sv", 0x041D, 1252}, {"da", 0x0406, 1252}, {"fi", 0x040B, 1252}, {"nb", 0x0414, 1252}, {"no", 0x0414, 1252},
    {"id", 0x0421, 1252}, {"ms", 0x043E, 1252}, {"ru", 0x0419, 1251}, {"uk", 0x0422, 1251}, {"bg", 0x0402, 1251},
    {"be", 0x0423, 1251}, {"pl", 0x0415, 1250}, {"cs", 0x0405, 1250}, {"hu", 0x040E, 1250}, {"sk", 0x041B, 1250},
    {"ro", 0x0418, 1250}, {"hr", 0x041A, 1250}, {"sl", 0x0424, 1250}, {"el", 0x0408, 1253}, {"tr", 0x041F, 1254},
    {"he", 0x040D, 1255}, {"ar", 0x0401, 1256}, {"lt", 0x0427, 1257}, {"lv", 0x0426, 1257}, {"et", 0x0425, 1257},
    {"vi", 0x042A, 1258}, {"th", 0x041E, 874},
};

// Null for an unlisted language; callers then fall back to 0x0409 and 1252.
const LanguageInfo* language_info(const std::string& language) {
    for (const auto& l : kLanguages)
        if (language == l.language) return &l;
    return nullptr;
}

// The environment's locale name for one category, the way setlocale(cat, "")
// would pick it.
std::string locale_name(const char* category_variable) {
    {
        std::lock_guard lock(g_override_mutex);
        if (g_locale_override) return *g_locale_override;
    }
    // An empty variable is skipped like an unset one; with none set, "C" is returned, which
    // split_locale turns into en_US.
    for (const char* var : {"LC_ALL", category_variable, "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && v[0] != '\0') return v;
    }
    return "C";
}

}  // namespace

std::size_t utf8_to_system(const char* in, char* out, std::size_t out_size) {
    // A null input converts as empty text, and out still gets its NUL when out_size is at least 1.
    return convert(in, in != nullptr ? std::strlen(in) : 0, out, out_size, Direction::from_utf8);
}
std::size_t system_to_utf8(const char* in, char* out, std::size_t out_size) {
    return convert(in, in != nullptr ? std::strlen(in) : 0, out, out_size, Direction::to_utf8);
}
std::size_t utf8_to_system(const char* in, std::size_t in_size, char* out, std::size_t out_size) {
    return convert(in, bounded_length(in, in_size), out, out_size, Direction::from_utf8);
}
std::size_t system_to_utf8(const char* in, std::size_t in_size, char* out, std::size_t out_size) {
    return convert(in, bounded_length(in, in_size), out, out_size, Direction::to_utf8);
}
std::size_t utf8_to_system_in_place(char* field, std::size_t field_size) {
    return convert_in_place(field, field_size, Direction::from_utf8);
}
std::size_t system_to_utf8_in_place(char* field, std::size_t field_size) {
    return convert_in_place(field, field_size, Direction::to_utf8);
}
std::string utf8_to_system(std::string_view in) { return convert_string(in, Direction::from_utf8); }
std::string system_to_utf8(std::string_view in) { return convert_string(in, Direction::to_utf8); }

std::string system_codeset() {
    const std::string cs = raw_codeset();
    // An empty or ASCII codeset is reported as "UTF-8", matching the plain copy that convert uses
    // for it.
    return names_utf8(cs) ? "UTF-8" : cs;
}
bool system_codeset_is_utf8() { return names_utf8(raw_codeset()); }

std::uint16_t lang_id_for_locale(std::string_view name) {
    const LocaleParts parts = split_locale(name);
    // Example: "zh_HK.UTF-8" matches a pair here and gives 0x0C04; "xx_YY" matches nothing and
    // gives 0x0409.
    for (const auto& t : kTerritoryIds)
        if (parts.language == t.language && parts.territory == t.territory) return t.id;
    const LanguageInfo* info = language_info(parts.language);
    return info != nullptr ? info->id : 0x0409;
}

unsigned ansi_code_page_for_locale(std::string_view name) {
    const LocaleParts parts = split_locale(name);
    // Chinese in TW, HK or MO gets 950 instead of zh's 936; zh_CN and zh_SG keep 936.
    if (parts.language == "zh" && (parts.territory == "TW" || parts.territory == "HK" || parts.territory == "MO"))
        return 950;
    const LanguageInfo* info = language_info(parts.language);
    return info != nullptr ? info->code_page : 1252;
}

std::uint16_t system_default_lang_id() { return lang_id_for_locale(locale_name("LC_CTYPE")); }
std::uint16_t user_default_lang_id() { return lang_id_for_locale(locale_name("LC_MESSAGES")); }
unsigned ansi_code_page() { return ansi_code_page_for_locale(locale_name("LC_CTYPE")); }

// Takes effect on the next conversion, since raw_codeset reads it on each call; an empty string
// counts as UTF-8.
void set_system_codeset_override(const char* codeset) {
    std::lock_guard lock(g_override_mutex);
    if (codeset != nullptr)
        g_codeset_override = codeset;
    else
        g_codeset_override.reset();
}

void set_locale_name_override(const char* name) {
    std::lock_guard lock(g_override_mutex);
    if (name != nullptr)
        g_locale_override = name;
    else
        g_locale_override.reset();
}

}  // namespace platform
