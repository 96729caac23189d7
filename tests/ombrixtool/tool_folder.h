#pragma once
// A throw-away program folder for the tool: config.ini beside a Language
// folder whose catalogue answers every key with "<section>/<key>", so a test
// sees exactly which text a control or a message box got.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/profile.h"
#include "shipped_language_dir.h"

class TempToolFolder {
public:
    // languageSetting goes to "Language" of OmbrixTool.ini. Ids 0 and 1 name
    // catalogues that answer "<section>/<key>" and "zh:<section>/<key>".
    explicit TempToolFolder(int languageSetting = 0) {
        char pattern[] = "/tmp/ombrixtool-test-XXXXXX";
        m_path = ::mkdtemp(pattern);
        std::filesystem::create_directory(m_path + "/Language");
        Write("Language/OmbrixTool.ini", "[LANGUAGE]\nLanguage=" + std::to_string(languageSetting) +
                                             "\nExcelOperationType=0\nCardNumType=0\n0=Probe\n1=ProbeZh\n");
        Write("Language/Probe.ini", ProbeCatalogue(""));
        Write("Language/ProbeZh.ini", ProbeCatalogue("zh:"));
    }
    ~TempToolFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempToolFolder(const TempToolFolder&) = delete;
    TempToolFolder& operator=(const TempToolFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string ConfigFile() const { return File("config.ini"); }
    std::string SettingsFile() const { return File("Language/OmbrixTool.ini"); }

    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteConfig(const std::string& text) const { Write("config.ini", text); }
    std::string ConfigText() const { return Read("config.ini"); }
    // A key of section "DEVINFO", "" when missing.
    std::string Config(const std::string& key) const {
        return platform::get_profile_string("DEVINFO", key, "", ConfigFile());
    }
    std::string Setting(const std::string& key) const {
        return platform::get_profile_string("LANGUAGE", key, "", SettingsFile());
    }

private:
    // Every section and key of the shipped English catalogue, answering with
    // its own name.
    static std::string ProbeCatalogue(const std::string& prefix) {
        std::ifstream in(ShippedLanguageDir() + "/English.ini", std::ios::binary);
        std::string line, section, out;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
                section = line.substr(1, line.size() - 2);
                out += line + "\n";
            } else if (auto eq = line.find('='); eq != std::string::npos && line[0] != ';') {
                const std::string key = line.substr(0, eq);
                out += key + "=" + prefix + section + "/" + key + "\n";
            }
        }
        return out;
    }

    std::string m_path;
};
