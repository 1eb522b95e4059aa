// Printers on POSIX systems: the CUPS command-line tools, run as plain argument
// vectors (never through a shell) with a time limit.
#include <cerrno>
#include <system_error>

#include "platform/printers.hpp"
#include "platform/process.hpp"

namespace kestrova::platform {
namespace {

std::string trim(const std::string& text) {
    const auto* blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// When the command is not on the search path, it throws std::system_error with ENOENT, naming the
// command.
std::filesystem::path find_command(const std::string& name) {
    auto program = find_on_path(name);
    if (!program) {
        throw std::system_error(ENOENT, std::generic_category(),
                                "the printing command " + name + " was not found");
    }
    return *program;
}

// lpstat translates its messages; the C locale keeps "lpstat -d" parseable.
ProcessOptions cups_options(std::chrono::milliseconds time_limit) {
    // The whole current environment is copied, with LC_ALL overridden.
    ProcessOptions options;
    Environment env = current_environment();
    env["LC_ALL"] = "C";
    options.environment = std::move(env);
    options.time_limit = time_limit;
    return options;
}

std::string run_lpstat(const std::vector<std::string>& args, std::chrono::milliseconds time_limit) {
    const ProcessResult result =
        run_process(find_command("lpstat"), args, cups_options(time_limit));
    // A nonzero exit becomes PrintFailure with lpstat's trimmed error text, or a fixed message
    // when that is empty.
    if (result.exit_code != 0) {
        const std::string message = trim(result.err);
        throw PrintFailure(message.empty() ? "lpstat failed" : message);
    }
    return result.out;
}

}  // namespace

std::vector<std::string> installed_printers(std::chrono::milliseconds time_limit) {
    const std::string out = run_lpstat({"-a"}, time_limit);
    std::vector<std::string> names;
    std::size_t start = 0;
    // Each non-blank line of "lpstat -a" contributes its first word. Example: "office accepting
    // requests since ..." gives "office".
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = trim(out.substr(start, end - start));
        if (!line.empty()) names.push_back(line.substr(0, line.find_first_of(" \t")));
        start = end + 1;
    }
    return names;
}

std::string default_printer_name(std::chrono::milliseconds time_limit) {
    const std::string out = run_lpstat({"-d"}, time_limit);
    // "system default destination: office" gives "office"; output with no colon, as when no
    // default is set, gives empty.
    const auto colon = out.find(':');
    if (colon == std::string::npos) return {};
    return trim(out.substr(colon + 1));
}

std::string printer_device_uri(const std::string& printer, std::chrono::milliseconds time_limit) {
    // The part before the first '/' is the queue, so "office/duplex" asks about "office". An empty
    // queue returns empty without running lpstat.
    const std::string queue = printer.substr(0, printer.find('/'));
    if (queue.empty()) return {};
    // "device for Queue: uri"; the queue name never holds ": ".
    const std::string out = run_lpstat({"-v", queue}, time_limit);
    const auto colon = out.find(": ");
    if (colon == std::string::npos) return {};
    // It takes the text after the first ": " up to the end of that line. When no newline follows,
    // substr clamps the count and takes the rest.
    return trim(out.substr(colon + 2, out.find('\n', colon) - colon - 2));
}

void print_file_with_lp(const std::filesystem::path& file, const std::string& printer,
                        const std::string& title, std::chrono::milliseconds time_limit) {
    // Printer, title and file are separate arguments, so blanks or quotes in them need no
    // escaping.
    const ProcessResult result =
        run_process(find_command("lp"),
                    {"-d", printer, "-t", title, "-o", "fit-to-page", file.string()},
                    cups_options(time_limit));
    if (result.exit_code == 0) return;
    // The message is stderr first, then stdout, then a fixed text.
    std::string message = trim(result.err);
    if (message.empty()) message = trim(result.out);
    if (message.empty()) message = "lp failed";
    throw PrintFailure(message);
}

// Always throws ENOTSUP here; the arguments are unused.
void print_pages_gdi(const std::string&, const std::string&, PageSource&) {
    throw std::system_error(ENOTSUP, std::generic_category(),
                            "printing through a printer device context needs Windows");
}

}  // namespace kestrova::platform
