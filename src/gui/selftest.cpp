// "--selftest": proves that a build is complete without a display. It loads
// the toolkit headless with both themes and the named icons, exercises the PDF
// libraries and the second engine's helper program, checks that the image
// assets exist and, when Tesseract is there, reads a rendered line by OCR.
//
// Its only output is its own lines. A component that does not work throws: the
// mode table's caller writes the failure's text on the error stream and ends
// with exit code 1.

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QtGlobal>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli.hpp"
#include "core/coc_parser/model.hpp"
#include "core/common/paths.hpp"
#include "core/common/temp_folder.hpp"
#include "core/ocr/ocr.hpp"
#include "core/selftest/components.hpp"
#include "core/version.hpp"
#include "gui/application.hpp"
#include "gui/style/branding.hpp"
#include "gui/style/icons.hpp"
#include "gui/modes.hpp"
#include "gui/style/theme.hpp"

namespace kestrova::gui {
namespace {

namespace fs = std::filesystem;

// The line the OCR smoke test draws, and the part of it that must be read.
constexpr const char* SMOKE_TEXT = "Document No: 3029895";
constexpr const char* SMOKE_DIGITS = "3029895";
constexpr int SMOKE_WIDTH = 900;
constexpr int SMOKE_HEIGHT = 160;
constexpr int SMOKE_FONT_PIXELS = 48;
constexpr int SMOKE_DPI = 300;

// While the self-test runs, the toolkit's own notices (debug, info and
// warnings such as the one about an unset XDG_RUNTIME_DIR) are dropped: the
// self-test's output is its own lines only. Critical and fatal messages still
// reach the previous handler, and everything the self-test relies on is
// checked by its own steps, which fail loudly.
class QuietToolkitNotices {
  public:
    QuietToolkitNotices() { previous_ = qInstallMessageHandler(&handle); }
    ~QuietToolkitNotices() { qInstallMessageHandler(previous_); }
    QuietToolkitNotices(const QuietToolkitNotices&) = delete;
    QuietToolkitNotices& operator=(const QuietToolkitNotices&) = delete;

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtCriticalMsg && type != QtFatalMsg) return;
        if (previous_ != nullptr) {
            previous_(type, context, text);
        } else {
            std::cerr << text.toStdString() << '\n';
        }
    }
    static inline QtMessageHandler previous_ = nullptr;
};

// The toolkit on its offscreen platform, both themes and the named icons.
void check_toolkit() {
    ensure_application(true);
    apply_theme(ThemeMode::dark);
    apply_theme(ThemeMode::light);
    if (!icons_dir()) {
        throw std::runtime_error("the named icons (bootstrap-icons SVG files) are not installed");
    }
    if (icon_pixmap("info-circle", QColor(Qt::black), 16).isNull()) {
        throw std::runtime_error("the named icon 'info-circle' cannot be drawn");
    }
}

// The asset files that do not exist, in the order icon PNG, icon ICO, wordmark.
std::vector<fs::path> missing_assets() {
    std::vector<fs::path> missing;
    for (const fs::path& path :
         {branding::icon_png_path(), branding::icon_ico_path(), branding::wordmark_path()}) {
        std::error_code ec;
        if (!fs::exists(path, ec)) missing.push_back(path);
    }
    return missing;
}

// Only the Windows installation bundles Tesseract, so only there is its
// absence a broken build; anywhere else, and when running from the build, OCR
// is optional.
bool packaged_windows_build() {
#ifdef _WIN32
    return !branding::detail::runs_from_build();
#else
    return false;
#endif
}

// The smoke test's font: Arial on Windows, DejaVu Sans elsewhere, at 48
// pixels; the toolkit's default font at that size when the file cannot be
// loaded. The file is registered with the toolkit only while it is in use.
class SmokeFont {
  public:
    SmokeFont() {
#ifdef _WIN32
        const fs::path dir =
            path_from_utf8(qEnvironmentVariable("WINDIR", "C:\\Windows").toStdString());
        const fs::path file = dir / "Fonts" / "arial.ttf";
#else
        const fs::path file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
#endif
        id_ = QFontDatabase::addApplicationFont(QString::fromStdString(path_to_utf8(file)));
        if (id_ >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id_);
            if (!families.isEmpty()) font_ = QFont(families.front());
        }
        font_.setPixelSize(SMOKE_FONT_PIXELS);
    }
    ~SmokeFont() {
        if (id_ >= 0) QFontDatabase::removeApplicationFont(id_);
    }
    SmokeFont(const SmokeFont&) = delete;
    SmokeFont& operator=(const SmokeFont&) = delete;

    const QFont& font() const { return font_; }

  private:
    int id_ = -1;
    QFont font_;
};

// Draws the smoke test's line black on a white greyscale image, its top-left
// corner at (30, 50), and saves it as PNG.
void write_smoke_image(const fs::path& path) {
    QImage image(SMOKE_WIDTH, SMOKE_HEIGHT, QImage::Format_Grayscale8);
    image.fill(255);
    {
        const SmokeFont smoke;
        QPainter painter(&image);
        painter.setFont(smoke.font());
        painter.setPen(QColor(Qt::black));
        // The toolkit places text by its baseline; the top is the ascender.
        painter.drawText(QPointF(30, 50 + QFontMetricsF(smoke.font()).ascent()),
                         QString::fromLatin1(SMOKE_TEXT));
    }
    if (!image.save(QString::fromStdString(path_to_utf8(path)), "PNG")) {
        throw std::runtime_error("cannot write the OCR test image " + path_to_utf8(path));
    }
}

// What OCR reads on the smoke test's image: the words joined by single blanks.
std::string read_smoke_line() {
    const TempFolder folder("kestrova-selftest-");
    const fs::path image = folder.path() / "smoke.png";
    write_smoke_image(image);
    std::string joined;
    for (const PageWord& word : ocr::ocr_image_file(image, SMOKE_DPI, ocr::DEFAULT_PSM, "eng")) {
        if (!joined.empty()) joined += ' ';
        joined += word.text;
    }
    return joined;
}

}  // namespace

int selftest_mode(const std::vector<std::string>&) {
    const QuietToolkitNotices quiet;

    check_toolkit();
    selftest::check_pdf_components();

    // Before OCR, so that a build without its assets fails without running
    // Tesseract.
    if (const std::vector<fs::path> missing = missing_assets(); !missing.empty()) {
        std::string line = "missing assets: ";
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (i > 0) line += ", ";
            line += path_to_utf8(missing[i]);
        }
        std::cerr << line << '\n';
        return app::EXIT_FAILED;
    }

    if (ocr::ocr_available()) {
        const std::string read = read_smoke_line();
        if (read.find(SMOKE_DIGITS) == std::string::npos) {
            std::cerr << "OCR smoke test failed; read: " << quoted_form(read) << '\n';
            return app::EXIT_FAILED;
        }
        const auto tesseract = ocr::tesseract_command();
        std::cout << "OCR ok: " << (tesseract ? path_to_utf8(*tesseract) : std::string()) << '\n';
    } else if (packaged_windows_build()) {
        std::cerr << "tesseract is not bundled next to the exe\n";
        return app::EXIT_FAILED;
    } else {
        std::cout << "OCR not available here (optional outside the Windows build)\n";
    }

    std::cout << "selftest ok: " << APP_NAME << ' ' << VERSION << '\n';
    return app::EXIT_OK;
}

}  // namespace kestrova::gui
