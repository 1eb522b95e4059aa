#include "gui/outside_services.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "app/launch.hpp"
#include "core/common/paths.hpp"
#include "core/printer/printer_output.hpp"

namespace kestrova::gui {
namespace {

// Opens the file with the system's default application without waiting for
// it: the desktop's own opener (xdg-open, the Windows shell) starts the viewer
// detached. Failures are ignored; the caller carries on.
void open_with_default_app(const std::filesystem::path& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path_to_utf8(path))));
}

}  // namespace

OutsideServices complete_services(OutsideServices services) {
    if (!services.open_file) services.open_file = open_with_default_app;
    if (!services.start_agent) services.start_agent = [] { app::launch_agent(); };
    if (!services.print_backend) {
        services.print_backend = [](const std::filesystem::path& pdf, const std::string& printer) {
            printer::send_to_printer(pdf, printer);
        };
    }
    if (!services.check_for_update) {
        services.check_for_update = [] { return updater::look_for_update(); };
    }
    if (!services.can_install_here) services.can_install_here = [] { return updater::can_install_here(); };
    if (!services.download) {
        services.download = [](const updater::Release& release,
                              const updater::ProgressFunction& progress) {
            return updater::download(release, std::nullopt, progress);
        };
    }
    if (!services.install) {
        services.install = [](const std::filesystem::path& installer) { updater::install(installer); };
    }
    if (!services.open_download_page) services.open_download_page = [] { updater::open_download_page(); };
    return services;
}

}  // namespace kestrova::gui
