#pragma once
// Placeholder until the branding lands.
#include <QPixmap>
#include <QImage>
#include <optional>
namespace kestrova::branding {
inline QPixmap icon_photo(int size) { QPixmap p(size, size); p.fill(QColor("#014ea4")); return p; }
inline std::optional<QPixmap> wordmark_photo(std::optional<int> = std::nullopt) { return std::nullopt; }
}  // namespace kestrova::branding
