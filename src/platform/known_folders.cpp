/*
 * Parses the text of an XDG user-dirs file for the download folder. The first line that begins
 * with XDG_DOWNLOAD_DIR= has its value trimmed and loses one leading and one trailing quote. Each
 * "$HOME" is then replaced by the given home, and what remains goes through a general $NAME /
 * ${NAME} expansion from the environment. Only getenv is needed, so the code builds everywhere.
 */
#include "platform/known_folders.hpp"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace kestrova::platform {

namespace {

// The cast to unsigned char keeps isalnum defined for bytes above 127.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string trim_blanks(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// $NAME and ${NAME}; a variable that is not set stays as written.
std::string expand_variables(const std::string& s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '$') {
            out += s[i++];
            continue;
        }
        std::string name;
        std::size_t end = i + 1;
        // A "${" with no closing brace copies only the dollar and resumes after it, so "${HOME"
        // stays literal.
        if (end < s.size() && s[end] == '{') {
            const auto close = s.find('}', end + 1);
            if (close == std::string::npos) {
                out += s[i++];
                continue;
            }
            name = s.substr(end + 1, close - end - 1);
            end = close + 1;
        } else {
            while (end < s.size() && is_name_char(s[end])) ++end;
            name = s.substr(i + 1, end - i - 1);
        }
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value == nullptr) {
            out.append(s, i, end - i);
        } else {
            out += value;
        }
        i = end;
    }
    return out;
}

}  // namespace

std::string xdg_download_dir(const std::string& user_dirs_text, const std::string& home) {
    std::istringstream lines(user_dirs_text);
    std::string line;
    static const std::string key = "XDG_DOWNLOAD_DIR=";
    while (std::getline(lines, line)) {
        // rfind at position 0 is a starts-with test, so indented or commented lines never match.
        // Only the first matching line counts.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = trim_blanks(line.substr(key.size()));
        if (!value.empty() && value.front() == '"') value.erase(0, 1);
        if (!value.empty() && value.back() == '"') value.pop_back();
        std::string with_home;
        // Each "$HOME" is replaced before the general expansion, so the caller's home wins over
        // the HOME variable. pos skips its 5 characters. Example: "$HOME/Downloads" with home
        // "/home/a" gives "/home/a/Downloads".
        for (std::size_t pos = 0;;) {
            const auto at = value.find("$HOME", pos);
            if (at == std::string::npos) {
                with_home.append(value, pos);
                break;
            }
            with_home.append(value, pos, at - pos);
            with_home += home;
            pos = at + 5;
        }
        // An empty value after quotes are removed yields an empty result, the same as a missing
        // line.
        return expand_variables(with_home);
    }
    return {};
}

}  // namespace kestrova::platform
