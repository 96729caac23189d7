/*
 * Prints the record list as CSV or as a JSON array through CRecordPrinter, whose Begin, then Row
 * for each record, then End must be called in that order: Begin writes the header line or the
 * opening bracket and End the closing bracket. CsvField and CsvLine do the quoting, and
 * CProgressBar redraws a single terminal line.
 */
#include "ombrixtool/cli/cli_output.h"

#include <cjson/cJSON.h>

#include <algorithm>

std::string CsvField(const std::string& text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return text;
    // Example: say "hi" becomes "say ""hi""", with each quote doubled inside the surrounding
    // quotes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : ",") + CsvField(fields[i]);
    return line + "\r\n";
}

CRecordPrinter::CRecordPrinter(std::ostream& out, Format format, std::vector<std::string> titles)
    : m_out(out), m_format(format), m_titles(std::move(titles)) {}

void CRecordPrinter::Begin() {
    if (m_format == csv)
        m_out << CsvLine(m_titles);
    else
        m_out << "[";
}

void CRecordPrinter::Row(const std::vector<std::string>& cells) {
    if (m_format == csv) {
        m_out << CsvLine(cells);
        return;
    }
    cJSON* object = cJSON_CreateObject();
    // Titles and cells pair by position up to the shorter list, so extra cells are dropped.
    for (std::size_t i = 0; i < m_titles.size() && i < cells.size(); ++i)
        cJSON_AddItemToObject(object, m_titles[i].c_str(), cJSON_CreateString(cells[i].c_str()));
    char* text = cJSON_PrintUnformatted(object);
    m_out << (m_first ? "\n  " : ",\n  ") << (text ? text : "{}");
    cJSON_free(text);
    cJSON_Delete(object);
    m_first = false;
}

void CRecordPrinter::End() {
    if (m_format == json)
        m_out << (m_first ? "]\n" : "\n]\n");
    m_out.flush();
}

void CProgressBar::Show(int done, int total) {
    if (!m_enabled || total <= 0)
        return;
    constexpr int kWidth = 40;
    // The product is taken in 64 bits so that a large done cannot overflow; 50 of 100 gives
    // 50*40/100 = 20 marks.
    const int filled = static_cast<int>(static_cast<long long>(std::clamp(done, 0, total)) * kWidth / total);
    m_terminal << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
               << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << done << "/" << total
               << std::flush;
    m_shown = true;
}

void CProgressBar::Clear() {
    // After the carriage return, ESC [K erases the rest of the line.
    if (m_shown)
        m_terminal << "\r\033[K" << std::flush;
    m_shown = false;
}
