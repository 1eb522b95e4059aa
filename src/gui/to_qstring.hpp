#pragma once
// Text and paths as the toolkit shows them. The core keeps text as UTF-8 in
// std::string and paths as std::filesystem::path; these are the only two
// conversions the front end uses.

#include <QDir>
#include <QString>
#include <filesystem>
#include <string>

#include "core/common/paths.hpp"

namespace kestrova::gui {

// UTF-8 text as a QString.
inline QString to_qstring(const std::string& text) { return QString::fromStdString(text); }

// A path as the user reads and types it: UTF-8 with the platform's own
// separators (backslashes on Windows).
inline QString to_qstring(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path_to_utf8(path)));
}

}  // namespace kestrova::gui
