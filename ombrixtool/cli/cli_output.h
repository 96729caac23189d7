#pragma once
// How ombrix-cli prints the record list: CSV with RFC 4180 quoting, or a JSON
// array of objects, both keyed by the English column titles; and the
// progress bar it draws on a terminal.

#include <ostream>
#include <string>
#include <vector>

// One field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR
// or LF (or starts or ends with a blank), with quotes doubled.
std::string CsvField(const std::string& text);
std::string CsvLine(const std::vector<std::string>& fields);

class CRecordPrinter {
public:
    enum Format { csv, json };
    CRecordPrinter(std::ostream& out, Format format, std::vector<std::string> titles);

    void Begin();
    void Row(const std::vector<std::string>& cells);
    void End();

private:
    std::ostream& m_out;
    const Format m_format;
    const std::vector<std::string> m_titles;
    bool m_first = true;
};

// "[#####     ] 50/100" on one terminal line, redrawn in place.
class CProgressBar {
public:
    CProgressBar(std::ostream& terminal, bool enabled) : m_terminal(terminal), m_enabled(enabled) {}
    void Show(int done, int total);
    // Clears the line, so that other output can follow.
    void Clear();

private:
    std::ostream& m_terminal;
    const bool m_enabled;
    bool m_shown = false;
};
