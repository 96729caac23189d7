#pragma once
// The core speaks the system code page; Qt draws Unicode.

#include <QString>

#include <string>

#include "platform/codepage.h"

inline QString ToQString(const std::string& text) {
    return QString::fromStdString(platform::system_to_utf8(text));
}

inline std::string FromQString(const QString& text) { return platform::utf8_to_system(text.toStdString()); }
