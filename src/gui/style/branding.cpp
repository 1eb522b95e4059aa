#include "gui/style/branding.hpp"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <system_error>

#include "core/common/paths.hpp"
#include "platform/process.hpp"

namespace kestrova::branding {

namespace fs = std::filesystem;

namespace {

// The tile and the disc behind the mark.
constexpr const char* WHITE = "#ffffff";

QColor brand(const char* hex) { return QColor(QString::fromLatin1(hex)); }

// `path` lies inside `dir` (both made canonical as far as they exist).
bool is_inside(const fs::path& path, const fs::path& dir) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const fs::path d = fs::weakly_canonical(dir, ec);
    if (ec || d.empty()) return false;
    auto pi = p.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
        // A trailing separator leaves an empty last element.
        if (di->empty() && std::next(di) == d.end()) break;
        if (pi == p.end() || *pi != *di) return false;
    }
    return true;
}

}  // namespace

fs::path assets_dir() {
    if (auto named = platform::environment_variable(ASSETS_DIR_ENV); named && !named->empty()) {
        std::error_code ec;
        const fs::path dir = path_from_utf8(*named);
        const fs::path absolute = fs::absolute(dir, ec);
        return ec ? dir : absolute;
    }
#ifdef KESTROVA_SOURCE_ASSETS_DIR
    if (detail::runs_from_build()) return path_from_utf8(KESTROVA_SOURCE_ASSETS_DIR);
#endif
    if (auto self = platform::current_executable()) {
        return (self->parent_path() / ".." / "share" / "tarvik-kestrova" / "assets")
            .lexically_normal();
    }
    return fs::path("share") / "tarvik-kestrova" / "assets";
}

fs::path icon_png_path() { return assets_dir() / ICON_PNG; }
fs::path icon_ico_path() { return assets_dir() / ICON_ICO; }
fs::path wordmark_path() { return assets_dir() / WORDMARK_FILE; }

QImage draw_app_icon(int size, const IconOptions& options) {
    if (size < 1) return {};
    // Drawn at four times the size and scaled down: edges come out smooth at
    // every size, small ones included.
    const int s = detail::SUPERSAMPLE * size;
    QImage canvas(s, s, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double cx = s / 2.0;
        const double cy = s / 2.0;
        const double r = detail::mark_radius(s, options.tile);

        if (options.tile) {
            // The tile covers every pixel of the canvas, the corners excepted.
            const double radius = detail::corner_radius(s);
            painter.setBrush(brand(WHITE));
            painter.drawRoundedRect(QRectF(0, 0, s, s), radius, radius);
        } else if (options.disc.value_or(true)) {
            const double d = detail::disc_radius(r);
            painter.setBrush(brand(WHITE));
            painter.drawEllipse(QPointF(cx, cy), d, d);
        }

        // Each later swoosh is painted over the earlier one where they meet.
        detail::stroke(painter, cx, cy, r, 330.0, brand(BRAND_GREY));
        detail::stroke(painter, cx, cy, r, 90.0, brand(BRAND_BLUE));
        detail::stroke(painter, cx, cy, r, 210.0, brand(BRAND_ORANGE));

        if (options.check) {
            const int w = detail::check_width(r);
            const auto points = detail::check_points(cx, cy, r);
            // Flat ends and round joints, with a disc on each end: the ends
            // are rounded exactly by the line's width.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(brand(BRAND_BLUE), w, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
            painter.setPen(Qt::NoPen);
            painter.setBrush(brand(BRAND_BLUE));
            painter.drawEllipse(points.front(), w / 2.0, w / 2.0);
            painter.drawEllipse(points.back(), w / 2.0, w / 2.0);
        }
    }
    // Qt's smooth transformation stands in for a Lanczos filter here: scaling
    // down by a whole factor it averages each 4 × 4 block with its neighbours'
    // share, which is what the supersampling needs.
    return canvas.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

QPixmap icon_photo(int size) { return QPixmap::fromImage(draw_app_icon(size)); }

std::optional<QPixmap> wordmark_photo(std::optional<int> height) {
    const fs::path path = wordmark_path();
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    QImage image;
    if (!image.load(QString::fromStdString(path_to_utf8(path)))) {
        throw std::runtime_error("cannot read the wordmark image " + path_to_utf8(path));
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QSize target = detail::wordmark_size(image.size(), height);
    if (target != image.size()) {
        // The smooth transformation stands in for a Lanczos filter.
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return QPixmap::fromImage(image);
}

namespace detail {

QSize wordmark_size(QSize image, std::optional<int> height) {
    if (!height || *height <= 0 || *height >= image.height()) return image;
    // Rounded to the nearest whole number, halves to the even one (the
    // default rounding mode, which nothing in the program changes).
    const double width =
        std::nearbyint(static_cast<double>(image.width()) * *height / image.height());
    return QSize(std::max(1, static_cast<int>(width)), *height);
}

std::vector<QPointF> stroke_points(double cx, double cy, double r, double start_deg,
                                   const StrokeParams& params) {
    const int steps = std::max(1, params.steps);
    std::vector<QPointF> outer, inner;
    outer.reserve(static_cast<std::size_t>(steps) + 1);
    inner.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const double u = static_cast<double>(i) / steps;
        const double angle = (start_deg + params.sweep * u) * std::numbers::pi / 180.0;
        const double rc =
            (params.r_out - (params.r_out - params.r_in) * std::pow(u, params.drift)) * r;
        // Keeps pow away from a sine that rounding leaves a hair below zero.
        const double swell = std::max(0.0, std::sin(std::numbers::pi * u));
        const double w = params.w_max * r * std::pow(swell, params.k);
        // Angles count counter-clockwise with y up; the image's y grows down.
        const double c = std::cos(angle), s = std::sin(angle);
        outer.emplace_back(cx + (rc + w / 2) * c, cy - (rc + w / 2) * s);
        inner.emplace_back(cx + (rc - w / 2) * c, cy - (rc - w / 2) * s);
    }
    std::vector<QPointF> outline = std::move(outer);
    outline.insert(outline.end(), inner.rbegin(), inner.rend());
    return outline;
}

void stroke(QPainter& painter, double cx, double cy, double r, double start_deg,
            const QColor& color, const StrokeParams& params) {
    const std::vector<QPointF> outline = stroke_points(cx, cy, r, start_deg, params);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(outline.data(), static_cast<int>(outline.size()));
    painter.restore();
}

int corner_radius(int s) { return static_cast<int>(0.22 * s); }

double mark_radius(int s, bool tile) { return (tile ? 0.4 : 0.47) * s; }

double disc_radius(double r) { return 0.6 * r; }

int check_width(double r) { return std::max(SUPERSAMPLE, static_cast<int>(0.14 * r)); }

std::array<QPointF, 3> check_points(double cx, double cy, double r) {
    return {QPointF(cx - 0.34 * r, cy + 0.02 * r), QPointF(cx - 0.10 * r, cy + 0.26 * r),
            QPointF(cx + 0.38 * r, cy - 0.26 * r)};
}

bool runs_from_build() {
#ifdef KESTROVA_BUILD_DIR
    if (auto self = platform::current_executable()) {
        return is_inside(*self, path_from_utf8(KESTROVA_BUILD_DIR));
    }
#endif
    return false;
}

}  // namespace detail
}  // namespace kestrova::branding
