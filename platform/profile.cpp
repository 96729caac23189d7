/*
 * Reads and rewrites ini files by parsing the whole file into Line records. Each record keeps its
 * text and line end verbatim, so a rewrite reproduces every line it does not change. Every read
 * parses the file afresh and classifies lines on demand through Line::kind. A lookup runs
 * find_section, find_key, value and then unquote. A write validates the names, resolves the real
 * target path, takes that path's mutex, re-reads and parses under it, applies one change, then
 * serializes the result and publishes it through a temporary file and rename.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// LF is not in the set because parse splits lines on it before any trimming.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Folding covers ASCII A–Z only. All other bytes, including UTF-8 sequences, must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// One line of the file, as written there (without its line end).
struct Line {
    std::string text;
    bool crlf = false;

    enum class Kind { blank, comment, section, key };
    // A "[" without a later "]" is a key line. A ";" counts as a comment only as the first
    // non-blank character. "#" lines are keys.
    Kind kind() const {
        const std::string_view t = trim(text);
        if (t.empty()) return Kind::blank;
        if (t.front() == ';') return Kind::comment;
        if (t.front() == '[' && t.find(']', 1) != std::string_view::npos) return Kind::section;
        return Kind::key;
    }
    std::string_view section_name() const {
        const std::string_view t = trim(text);
        // kind() has already guaranteed a "]" at position 1 or later, so the substr is in range.
        // Text after the last "]" is ignored: "[ Net ]x" gives "Net".
        return trim(t.substr(1, t.rfind(']') - 1));
    }
    std::string_view key_name() const {
        const std::string_view t = trim(text);
        // A line without "=" yields its whole trimmed text as the key name.
        return trim(t.substr(0, t.find('=')));
    }
    // Empty when the line has no "=" (such a key has no value at all).
    std::optional<std::string_view> value() const {
        const std::string_view t = trim(text);
        const auto eq = t.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        return trim(t.substr(eq + 1));
    }
};

struct IniFile {
    bool bom = false;
    std::vector<Line> lines;

    // The line end that new lines get: the one the file already uses.
    bool prefers_crlf() const { return !lines.empty() && lines.front().crlf; }

    // [first, last) lines of the first section called `name`, header included.
    std::optional<std::pair<std::size_t, std::size_t>> find_section(std::string_view name) const {
        // A span runs up to the next header or the end. Later sections with the same name are
        // never reached. For [A], x=1, [B], looking up "a" gives {0, 2}.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind() != Line::Kind::section || !same_name(lines[i].section_name(), name)) continue;
            std::size_t end = i + 1;
            while (end < lines.size() && lines[end].kind() != Line::Kind::section) ++end;
            return std::pair{i, end};
        }
        return std::nullopt;
    }

    std::optional<std::size_t> find_key(std::pair<std::size_t, std::size_t> section, std::string_view key) const {
        // The search starts after the header and skips comments and blank lines.
        for (std::size_t i = section.first + 1; i < section.second; ++i)
            if (lines[i].kind() == Line::Kind::key && same_name(lines[i].key_name(), key)) return i;
        return std::nullopt;
    }
};

IniFile parse(std::string_view content) {
    IniFile ini;
    // A BOM is recognised only at the very start of the content.
    if (content.substr(0, kBom.size()) == kBom) {
        ini.bom = true;
        content.remove_prefix(kBom.size());
    }
    while (!content.empty()) {
        const auto nl = content.find('\n');
        std::string_view raw = content.substr(0, nl);
        // When no LF is left, the rest is the last line. Content that ends in LF therefore
        // produces no extra empty line. serialize ends every line, so a final line without one
        // gains it.
        content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
        Line line;
        // Only one CR is stripped, and the flag is kept per line so files with mixed line ends
        // round-trip.
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
            line.crlf = true;
        }
        line.text = raw;
        ini.lines.push_back(std::move(line));
    }
    return ini;
}

std::string serialize(const IniFile& ini) {
    std::string out;
    if (ini.bom) out += kBom;
    for (const auto& line : ini.lines) {
        out += line.text;
        out += line.crlf ? "\r\n" : "\n";
    }
    return out;
}

// Whole file, or nullopt when it cannot be read. A missing file is empty.
std::optional<std::string> read_file(const char* path) {
    // The "e" mode flag opens with close-on-exec.
    FILE* f = std::fopen(path, "rbe");
    if (f == nullptr) {
        // A missing file or a missing parent directory reads as empty, so readers get defaults and
        // writers create the file. Errors such as EACCES give nullopt.
        if (errno == ENOENT || errno == ENOTDIR) return std::string{};
        return std::nullopt;
    }
    std::string content;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    // A read error mid-file discards the partial content. If it were kept, write_profile_string
    // would rewrite the file without its remaining entries.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return content;
}

// What the reader hands out for a stored value: one pair of matching quotes
// around it is not part of it.
std::string_view unquote(std::string_view v) {
    // Only an identical pair is removed: "'x'" gives x, a value made of a double quote then x then
    // a single quote stays as it is, and a lone quote is left alone.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The reverse, for values the reader would otherwise change.
std::string quote_if_needed(std::string_view v) {
    const bool edge_blank = !v.empty() && (is_blank(v.front()) || is_blank(v.back()));
    const bool looks_quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    // " a" is stored with double quotes around it. "'x'" is stored wrapped in double quotes, and
    // unquote then hands back 'x'.
    if (edge_blank || looks_quoted) return "\"" + std::string(v) + "\"";
    return std::string(v);
}

std::string_view default_text(const char* def) {
    // A null default reads as "". Only trailing spaces are dropped, not tabs.
    std::string_view d = def != nullptr ? def : "";
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    return d;
}

// nullopt: the key is not there (or has no "="), so the default applies.
std::optional<std::string_view> lookup(const IniFile& ini, std::string_view section, std::string_view key) {
    const auto sec = ini.find_section(trim(section));
    if (!sec) return std::nullopt;
    const auto k = ini.find_key(*sec, trim(key));
    if (!k) return std::nullopt;
    const auto v = ini.lines[*k].value();
    // "k=" has a value, so it returns an empty string rather than the default.
    if (!v) return std::nullopt;
    return unquote(*v);
}

std::size_t copy_text(std::string_view s, char* buf, std::size_t size) {
    // The caller must pass size >= 1. A value "abcdef" with size 4 copies "abc" and returns 3.
    const std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return n;
}

// Names, each NUL-terminated, then one more NUL; cut lists still end in two.
std::size_t copy_list(const std::vector<std::string_view>& names, char* buf, std::size_t size) {
    // Size 1 gets a single NUL. Size 0 gets nothing written.
    if (size < 2) {
        if (size == 1) buf[0] = '\0';
        return 0;
    }
    std::size_t pos = 0;
    std::size_t room = size - 1;  // keep one byte for the final NUL
    for (const auto name : names) {
        const std::size_t need = name.size() + 1;
        if (need > room) {
            // Names "ab" and "cd" with size 5: "ab\0" leaves room 1, so "cd" contributes 0 bytes,
            // then two NULs fill indexes 3 and 4, and the result is 3.
            const std::size_t take = room > 0 ? room - 1 : 0;
            std::memcpy(buf + pos, name.data(), take);
            pos += take;
            if (room > 0) buf[pos++] = '\0';
            buf[pos] = '\0';
            return size - 2;
        }
        std::memcpy(buf + pos, name.data(), name.size());
        pos += name.size();
        buf[pos++] = '\0';
        room -= need;
    }
    buf[pos] = '\0';
    // When everything fits, the count includes each name's NUL but not the final one: "ab" alone
    // gives 3.
    return pos;
}

// ---- writing ----

std::mutex& lock_for(const std::string& canonical_path) {
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> table;
    std::lock_guard lock(table_mutex);
    // Entries are never removed, so the returned mutex outlives table_mutex's guard. This
    // serialises writers only within this process.
    auto& m = table[canonical_path];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
}

// The file a write really changes: symbolic links are followed, so renaming
// over the target keeps the link, and two spellings of one file share a lock.
std::string write_target(const char* path) {
    std::error_code ec;
    // weakly_canonical resolves links in the existing part of the path, so a file that does not
    // exist yet still maps to its real directory. On error the path is used as given.
    const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::string(path) : p.string();
}

bool write_atomically(const std::string& target, const std::string& content) {
    static std::atomic<unsigned> counter{0};
    // The pid and counter give each attempt its own name. O_EXCL makes a clash fail the write
    // instead of reusing another file.
    const std::string temp =
        target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    // 0666 less the umask, like any new file; an existing file's mode is kept.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        // Only an existing target's permission bits are copied. An ownership change is attempted
        // only when it differs from the process's IDs.
        ok = fchmod(fd, st.st_mode & 07777) == 0;
        if (ok && (st.st_uid != geteuid() || st.st_gid != getegid()))
            (void)!fchown(fd, st.st_uid, st.st_gid);  // best effort: only root may
    }
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin.
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // The rename must not publish a file whose data is not on disk yet.
    if (ok) ok = fdatasync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left untouched.
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool valid_names(const char* section, const char* key, const char* value) {
    const std::string_view sec = trim(section);
    // The caller guarantees a non-null section. A "]" would end the header early when it is read
    // back.
    if (sec.empty() || has_line_break(sec) || sec.find(']') != std::string_view::npos) return false;
    if (key != nullptr) {
        const std::string_view k = trim(key);
        // Checks run on the trimmed key, so " ;x" is rejected because it would read back as a
        // comment.
        if (k.empty() || has_line_break(k) || k.find('=') != std::string_view::npos || k.front() == '[' ||
            k.front() == ';')
            return false;
    }
    // A null value means delete and passes the check.
    return value == nullptr || !has_line_break(value);
}

// Applies one write to the parsed file; false when nothing changes.
bool apply(IniFile& ini, std::string_view section, const char* key, const char* value) {
    const auto sec = ini.find_section(section);
    if (key == nullptr) {
        if (!sec) return false;
        // The whole span goes, from the header through every comment and blank line before the
        // next header.
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(sec->first),
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(sec->second));
        return true;
    }
    const std::string_view k = trim(key);
    const auto found = sec ? ini.find_key(*sec, k) : std::nullopt;
    if (value == nullptr) {
        if (!found) return false;
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(*found));
        return true;
    }
    const bool crlf = ini.prefers_crlf();
    if (found) {
        Line& line = ini.lines[*found];
        // The key keeps the spelling the file gave it.
        line.text = std::string(line.key_name()) + "=" + quote_if_needed(value);
        return true;
    }
    Line entry{std::string(k) + "=" + quote_if_needed(value), crlf};
    if (sec) {
        // After the section's last entry, so blank lines before the next
        // section stay where they are.
        std::size_t at = sec->second;
        while (at > sec->first + 1 && ini.lines[at - 1].kind() == Line::Kind::blank) --at;
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
        return true;
    }
    // A new section goes at the end, after one blank separator unless the file is empty or already
    // ends with a blank line. The caller's spelling of the name is written.
    if (!ini.lines.empty() && ini.lines.back().kind() != Line::Kind::blank) ini.lines.push_back(Line{"", crlf});
    ini.lines.push_back(Line{"[" + std::string(section) + "]", crlf});
    ini.lines.push_back(std::move(entry));
    return true;
}

// Integer parsing of a profile value, wrapping modulo 2^32.
int parse_int(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    unsigned base = 10;
    // Only lowercase prefixes count: "0X10" stays base 10 and reads as 0. A lone "0x" reads as 0.
    if (i + 1 < s.size() && s[i] == '0') {
        if (s[i + 1] == 'x') base = 16;
        else if (s[i + 1] == 'o') base = 8;
        else if (s[i + 1] == 'b') base = 2;
        if (base != 10) i += 2;
    }
    std::uint32_t total = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        // Hex letters are accepted and then stopped by the base check, so "12a" reads as 12 in
        // base 10.
        if (digit >= base) break;
        total = total * base + digit;
    }
    // Negation is done on the unsigned total, so it also wraps modulo 2^32.
    if (negative) total = 0u - total;
    return static_cast<int>(total);
}

}  // namespace

std::size_t get_profile_string(const char* section, const char* key, const char* default_value, char* buf,
                               std::size_t size, const char* path) {
    if (buf == nullptr || size == 0) return 0;
    // A null path reads as an empty file. An unreadable file parses as empty too, so every lookup
    // falls back to its default.
    const std::optional<std::string> content = path != nullptr ? read_file(path) : std::string{};
    const IniFile ini = parse(content ? *content : std::string{});
    if (section == nullptr) {
        std::vector<std::string_view> names;
        for (const auto& line : ini.lines)
            if (line.kind() == Line::Kind::section) names.push_back(line.section_name());
        return copy_list(names, buf, size);
    }
    if (key == nullptr) {
        std::vector<std::string_view> names;
        // Only the first matching section is listed. Key lines without "=" still contribute their
        // names.
        if (const auto sec = ini.find_section(trim(section)))
            for (std::size_t i = sec->first + 1; i < sec->second; ++i)
                if (ini.lines[i].kind() == Line::Kind::key) names.push_back(ini.lines[i].key_name());
        return copy_list(names, buf, size);
    }
    const auto value = lookup(ini, section, key);
    return copy_text(value ? *value : default_text(default_value), buf, size);
}

std::string get_profile_string(const std::string& section, const std::string& key, const std::string& default_value,
                               const std::string& path) {
    const std::optional<std::string> content = read_file(path.c_str());
    const IniFile ini = parse(content ? *content : std::string{});
    const auto value = lookup(ini, section, key);
    return std::string(value ? *value : default_text(default_value.c_str()));
}

int get_profile_int(const char* section, const char* key, int default_value, const char* path) {
    // The value is read as text into a 30-byte buffer first; longer values
    // are cut there before they are parsed.
    char buf[30];
    // A null section or key would request enumeration, which this reader does not use.
    if (section == nullptr || key == nullptr) return default_value;
    // An empty stored value and a missing key both copy 0 characters, so both give default_value.
    if (get_profile_string(section, key, "", buf, sizeof buf, path) == 0) return default_value;
    return parse_int(buf);
}

bool write_profile_string(const char* section, const char* key, const char* value, const char* path) {
    // An empty path is refused before write_target can resolve it.
    if (section == nullptr || path == nullptr || path[0] == '\0') return false;
    if (!valid_names(section, key, value)) return false;
    const std::string target = write_target(path);
    // The lock covers the read, the change and the rename, so two writers in this process cannot
    // overwrite each other's entries.
    std::lock_guard lock(lock_for(target));
    const std::optional<std::string> content = read_file(target.c_str());
    if (!content) return false;  // unreadable: rewriting it would lose its entries
    IniFile ini = parse(*content);
    // Deleting something absent reports success without touching, or creating, the file.
    if (!apply(ini, trim(section), key, value)) return true;  // nothing to delete
    return write_atomically(target, serialize(ini));
}

}  // namespace platform
