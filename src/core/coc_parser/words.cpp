#include "core/coc_parser/words.hpp"

#include <algorithm>
#include <map>

namespace kestrova::coc_parser::detail {

PageRows cluster_rows(std::vector<PageWord> words) {
    if (words.empty()) return {};
    // Words usually come line by line, each line from left to right: the
    // sorts below are skipped where the order is right already.
    std::vector<double> tops;
    tops.reserve(words.size());
    for (const auto& w : words) tops.push_back(w.top);
    if (!std::is_sorted(tops.begin(), tops.end())) std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());

    // Cluster index of every distinct top: a chain of steps of at most the
    // tolerance stays one cluster.
    std::vector<std::size_t> cluster_of(tops.size());
    std::size_t cluster = 0;
    for (std::size_t i = 1; i < tops.size(); ++i) {
        if (tops[i] - tops[i - 1] > LINE_TOLERANCE) ++cluster;
        cluster_of[i] = cluster;
    }

    // Each row is given its exact size before the words are moved in.
    std::vector<std::size_t> row_of(words.size());
    std::vector<std::size_t> sizes(cluster + 1, 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto it = std::lower_bound(tops.begin(), tops.end(), words[i].top);
        row_of[i] = cluster_of[static_cast<std::size_t>(it - tops.begin())];
        ++sizes[row_of[i]];
    }
    PageRows rows(cluster + 1);
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r].reserve(sizes[r]);
    for (std::size_t i = 0; i < words.size(); ++i) rows[row_of[i]].push_back(std::move(words[i]));
    const auto by_x0 = [](const PageWord& a, const PageWord& b) { return a.x0 < b.x0; };
    for (auto& row : rows) {
        if (!std::is_sorted(row.begin(), row.end(), by_x0)) std::stable_sort(row.begin(), row.end(), by_x0);
    }
    return rows;
}

std::string row_text(const Row& row) {
    std::string text;
    for (const auto& w : row) {
        if (!text.empty() || &w != &row.front()) text += ' ';
        text += w.text;
    }
    return text;
}

std::string compact(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch != ' ') out += ch;
    }
    return out;
}

// Walks both texts past their blanks instead of building their compact forms:
// the layout parser asks this of every body row for several labels.
bool starts_with_label(std::string_view text, std::string_view label) {
    std::size_t t = 0;
    for (char ch : label) {
        if (ch == ' ') continue;
        while (t < text.size() && text[t] == ' ') ++t;
        if (t == text.size() || text[t] != ch) return false;
        ++t;
    }
    return true;
}

std::size_t count_words(const DocumentRows& rows) {
    std::size_t n = 0;
    for (const auto& page : rows) {
        for (const auto& row : page) n += row.size();
    }
    return n;
}

}  // namespace kestrova::coc_parser::detail
