// The Linux virtual printer through a real (private) CUPS scheduler: what is
// printed to "Tarvik_Kestrova" must reach the spool folder as the same PDF,
// complete and sealed, so that it is claimed at once.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/customers/customers.hpp"
#include "platform/process.hpp"
#include "core/printer/spool.hpp"
#include "support/coc_fixture.hpp"
#include "support/cups_server.hpp"
#include "support/other_user.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CupsServer;
using testing::read_file;
using testing::TempDir;

// Every wait has a limit: a job stuck in the scheduler fails the test.
constexpr auto JOB_LIMIT = 30s;

std::vector<fs::path> spool_entries(const fs::path& spool) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(spool, ec), end; !ec && it != end; it.increment(ec)) {
        found.push_back(it->path().filename());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string describe(const std::vector<fs::path>& entries) {
    std::string text;
    for (const auto& e : entries) text += " \"" + e.string() + "\"";
    return text.empty() ? " (none)" : text;
}

class virtual_printer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = CupsServer::unavailable_reason()) GTEST_SKIP() << *reason;
        server_.emplace();
    }

    void print(const fs::path& file, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"-d", printer::QUEUE_NAME};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file.string());
        const auto result = server_->run("lp", args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_NE(result.out.find("request id is Tarvik_Kestrova-"), std::string::npos)
            << result.out;
    }

    // Waits until the watcher sees a job, then claims it the way the print
    // agent does. The backend hands the job over complete and sealed, so it
    // is claimed at the first look, without the settle wait.
    fs::path claim_next(printer::SpoolWatcher& watcher) {
        const auto deadline = std::chrono::steady_clock::now() + JOB_LIMIT;
        while (watcher.candidates().empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no job arrived within the limit; spool folder:"
                              << describe(spool_entries(watcher.spool())) << "\n"
                              << server_->error_log();
                return {};
            }
            std::this_thread::sleep_for(20ms);
        }
        if (auto claimed = watcher.claim()) return *claimed;
        ADD_FAILURE() << "the job was not claimed at the first look; spool folder:"
                      << describe(spool_entries(watcher.spool()));
        return {};
    }

    // The folder of this process's user (root, who prints in these tests).
    fs::path mine() const { return server_->user_spool("root"); }

    std::optional<CupsServer> server_;
};

TEST_F(virtual_printer, printed_coc_arrives_unchanged_and_is_claimed_at_once) {
    TempDir tmp;
    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    print(tmp / "coc.pdf");

    printer::SpoolWatcher watcher(mine(), 30.0);
    const fs::path claimed = claim_next(watcher);
    ASSERT_FALSE(claimed.empty());
    EXPECT_EQ(claimed.parent_path(), printer::received_dir(mine()));

    EXPECT_EQ(read_file(claimed), read_file(tmp / "coc.pdf"));  // no filter touched it
    EXPECT_EQ(parse_coc(claimed), parse_coc(tmp / "coc.pdf"));
    EXPECT_TRUE(printer::looks_like_coc(claimed));
    // Nothing but the received folder is left: no temporary file, no second
    // copy; the job is the printing user's own, private and sealed.
    EXPECT_EQ(spool_entries(mine()), std::vector<fs::path>{"received"});
    EXPECT_TRUE(fs::is_empty(server_->spool() / ".staging"));
    EXPECT_EQ(fs::status(claimed).permissions() & fs::perms::all, fs::perms::owner_read);
    EXPECT_EQ(fs::status(mine()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(server_->spool()).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
}

TEST_F(virtual_printer, refuses_a_job_that_is_not_pdf_and_keeps_working) {
    TempDir tmp;
    testing::write_file(tmp / "notes.txt", "not a document for the inspector\n");
    print(tmp / "notes.txt", {"-o", "raw"});  // raw: the bytes reach the printer unconverted
    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    print(tmp / "coc.pdf");

    printer::SpoolWatcher watcher(mine(), 30.0);
    const fs::path claimed = claim_next(watcher);
    ASSERT_FALSE(claimed.empty());
    EXPECT_EQ(read_file(claimed), read_file(tmp / "coc.pdf"));

    // Jobs run in order, so the refused one has ended: it left no file behind.
    EXPECT_EQ(spool_entries(mine()), std::vector<fs::path>{"received"});
    EXPECT_TRUE(fs::is_empty(server_->spool() / ".staging"));
    const auto state = server_->run("lpstat", {"-p", printer::QUEUE_NAME});
    EXPECT_NE(state.out.find("enabled"), std::string::npos) << state.out;
    const auto log = server_->error_log();
    EXPECT_NE(log.find("accepts PDF documents only"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// All the text of a PDF's first page, rotated characters included, in content
// order; empty when it cannot be read (yet).
std::string first_page_text(const fs::path& pdf) {
    try {
        const auto pages = coc_parser::extract_pages(pdf);
        std::string text;
        for (const auto& g : pages.at(0).chars) text += g.text;
        return text;
    } catch (const std::exception&) {
        return "";
    }
}

// A printed CoC goes all the way: virtual printer, spool folder, claim,
// --print-job, stamped copy in the output folder, and the stamped copy on the
// inspector's (file-backed) printer. A non-CoC printed the same way is
// reported and nothing is printed.
TEST_F(virtual_printer, printed_coc_comes_out_stamped_on_the_real_printer) {
    const fs::path ppd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    if (!fs::exists(ppd)) GTEST_SKIP() << "no generic PDF printer description";
    TempDir tmp;
    const fs::path prn = tmp / "office.prn";
    server_->add_file_queue("Office_Printer", prn, ppd);

    // The inspector's files: an empty customer list and settings naming the printer.
    CustomerBook().save(tmp / "customers.json");
    testing::write_file(tmp / "settings.json",
                        "{\"print_target\": \"Office_Printer\", \"print_output_dir\": \"" +
                            (tmp / "out").string() + "\", \"ocr_fallback\": false}\n");
    platform::Environment env = server_->client_environment();
    env["KESTROVA_CUSTOMERS"] = (tmp / "customers.json").string();
    env["PATH"] = platform::environment_variable("PATH").value_or("/usr/bin:/bin");
    platform::ProcessOptions options;
    options.environment = env;
    options.time_limit = std::chrono::seconds(60);

    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    const auto started = std::chrono::steady_clock::now();
    print(tmp / "coc.pdf");
    printer::SpoolWatcher watcher(mine(), 30.0);
    const fs::path claimed = claim_next(watcher);
    ASSERT_FALSE(claimed.empty());

    const auto job = platform::run_process(KESTROVA_BINARY, {"--print-job", claimed.string()}, options);
    EXPECT_EQ(job.exit_code, 0) << job.out << job.err;
    EXPECT_TRUE(job.out.starts_with("Kestrova: PASS\nPASS - all ")) << job.out;
    EXPECT_NE(job.out.find("\nPrinted on: Office_Printer\n"), std::string::npos) << job.out;

    // The received file has its readable name; the stamped copy is in the output folder.
    std::vector<fs::path> received = spool_entries(claimed.parent_path());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].string().starts_with("CoC 3029895 - printed ")) << received[0];
    EXPECT_TRUE(fs::exists(tmp / "out" / "CoC 3029895 - CHECKED.pdf"));

    // The file-backed printer receives the stamped copy.
    const auto deadline = std::chrono::steady_clock::now() + JOB_LIMIT;
    std::string printed;
    while ((printed = first_page_text(prn)).find("KESTROVA PASSED") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(printed.find("KESTROVA PASSED"), std::string::npos) << server_->error_log();
    const std::chrono::duration<double> total = std::chrono::steady_clock::now() - started;
    std::cout << "lp to the stamped copy on the printer: " << total.count() << " s\n";

    // A document that is no CoC: reported, nothing printed.
    const auto before = fs::last_write_time(prn);
    testing::FixturePage page;
    for (int i = 0; i < 40; ++i) page.texts.push_back({40, 60.0 + 15 * i, "Invoice line " + std::to_string(i)});
    testing::write_pages({page}, tmp / "invoice.pdf");
    print(tmp / "invoice.pdf");
    const fs::path invoice = claim_next(watcher);
    ASSERT_FALSE(invoice.empty());
    const auto refused = platform::run_process(KESTROVA_BINARY, {"--print-job", invoice.string()}, options);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.out.starts_with("Printed document was not checked\n")) << refused.out;
    EXPECT_TRUE(fs::exists(invoice));  // keeps its received name
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(fs::last_write_time(prn), before);
}

// With the print agent running, printing is all an inspector does: the agent
// claims the job, checks it, saves the stamped copy and prints it on the real
// (file-backed) printer.
TEST_F(virtual_printer, the_running_agent_prints_the_stamped_copy) {
    const fs::path ppd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    if (!fs::exists(ppd)) GTEST_SKIP() << "no generic PDF printer description";
    TempDir tmp;
    const fs::path prn = tmp / "office.prn";
    server_->add_file_queue("Office_Printer", prn, ppd);
    CustomerBook().save(tmp / "customers.json");
    testing::write_file(tmp / "settings.json",
                        "{\"print_target\": \"Office_Printer\", \"print_output_dir\": \"" +
                            (tmp / "out").string() +
                            "\", \"ocr_fallback\": false, \"update_check\": false}\n");
    platform::Environment env = server_->client_environment();
    env["KESTROVA_CUSTOMERS"] = (tmp / "customers.json").string();
    env["KESTROVA_SPOOL"] = mine().string();
    env["PATH"] = platform::environment_variable("PATH").value_or("/usr/bin:/bin");
    env["QT_QPA_PLATFORM"] = "offscreen";
    if (auto helper = platform::environment_variable("KESTROVA_PDFTEXT")) env["KESTROVA_PDFTEXT"] = *helper;

    // The agent runs until the test ends; its process ID is in its lock file.
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t agent = fork();
    if (agent == 0) {
        const char* argv[] = {KESTROVA_BINARY, "--print-agent", nullptr};
        execve(KESTROVA_BINARY, const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } stop{agent};

    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    const auto started = std::chrono::steady_clock::now();
    print(tmp / "coc.pdf");
    const auto deadline = started + 2 * JOB_LIMIT;
    std::string printed;
    while ((printed = first_page_text(prn)).find("KESTROVA PASSED") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(printed.find("KESTROVA PASSED"), std::string::npos)
        << "spool:" << describe(spool_entries(mine())) << "\nreceived:"
        << describe(spool_entries(mine() / "received")) << "\n"
        << server_->error_log();
    EXPECT_TRUE(fs::exists(tmp / "out" / "CoC 3029895 - CHECKED.pdf"));
    const std::chrono::duration<double> total = std::chrono::steady_clock::now() - started;
    std::cout << "lp to the stamped copy on the printer through the agent: " << total.count() << " s\n";
}

}  // namespace
}  // namespace kestrova

// ---- several users ---------------------------------------------------------------

namespace kestrova {
namespace {

using testing::OtherUser;

// One inspector's desk: their account, home, settings and environment, with
// the spool folder the printer gives them.
struct Desk {
    OtherUser user;
    fs::path home;
    platform::Environment env;

    fs::path out() const { return home / "out"; }
};

class several_users : public virtual_printer {
  protected:
    void SetUp() override {
        if (auto reason = OtherUser::unavailable_reason()) GTEST_SKIP() << *reason;
        virtual_printer::SetUp();
    }

    Desk desk(const std::string& name) {
        Desk d{OtherUser::account(name), tmp_ / name, {}};
        fs::create_directories(d.home / "run");
        fs::create_directories(d.home / "config");
        CustomerBook().save(d.home / "config" / "customers.json");
        testing::write_file(d.home / "config" / "settings.json",
                            "{\"print_stamped\": false, \"print_output_dir\": \"" + d.out().string() +
                                "\", \"ocr_fallback\": false, \"update_check\": false}\n");
        fs::permissions(d.home / "run", fs::perms::owner_all);
        d.user.own(d.home);
        d.env = server_->client_environment();
        d.env["HOME"] = d.home.string();
        d.env["XDG_RUNTIME_DIR"] = (d.home / "run").string();
        d.env["KESTROVA_CUSTOMERS"] = (d.home / "config" / "customers.json").string();
        d.env["KESTROVA_SPOOL"] = server_->user_spool(name).string();
        d.env["PATH"] = platform::environment_variable("PATH").value_or("/usr/bin:/bin");
        d.env["QT_QPA_PLATFORM"] = "offscreen";
        d.env.erase("DISPLAY");
        d.env.erase("XDG_DATA_HOME");
        d.env.erase("XDG_CONFIG_HOME");
        if (auto helper = platform::environment_variable("KESTROVA_PDFTEXT")) d.env["KESTROVA_PDFTEXT"] = *helper;
        return d;
    }

    // A certificate of the user's own, in a folder only they can read.
    fs::path write_coc_of(const Desk& d, const std::string& doc_no) {
        testing::CocFixture coc = testing::sample_coc();
        coc.doc_no = doc_no;
        const fs::path file = d.home / ("coc " + doc_no + ".pdf");
        testing::write_coc(coc, file);
        d.user.own(file);
        return file;
    }

    void print_as(const Desk& d, const fs::path& file) {
        const auto lp = platform::find_on_path("lp");
        ASSERT_TRUE(lp);
        const auto result = d.user.run(lp->string(), {"-d", printer::QUEUE_NAME, file.string()}, d.env);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

    void start_agent(const Desk& d) { agents_.push_back(d.user.start(KESTROVA_BINARY, {"--print-agent"}, d.env)); }

    void TearDown() override {
        for (pid_t pid : agents_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    static uid_t owner_of(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
    }

    testing::TempDir tmp_;
    std::vector<pid_t> agents_;
};

// Two inspectors print on one machine: each job lands in its owner's private
// folder, owned by them; each agent checks only its own user's job, and each
// finds the stamped copy in their own output only.
TEST_F(several_users, each_users_job_reaches_only_that_users_agent) {
    const Desk ann = desk("kestrova-ann");
    const Desk bob = desk("kestrova-bob");
    start_agent(ann);
    start_agent(bob);
    print_as(ann, write_coc_of(ann, "5000001"));
    print_as(bob, write_coc_of(bob, "5000002"));

    ASSERT_TRUE(wait_for([&] { return fs::exists(ann.out() / "CoC 5000001 - CHECKED.pdf"); }, 4 * JOB_LIMIT))
        << "ann's folder:" << describe(spool_entries(server_->user_spool(ann.user.name()))) << "\n"
        << server_->error_log();
    ASSERT_TRUE(wait_for([&] { return fs::exists(bob.out() / "CoC 5000002 - CHECKED.pdf"); }, 4 * JOB_LIMIT))
        << server_->error_log();
    // Bob naming Ann as the job's owner gets nothing to Ann: the scheduler
    // wants proof of who sends a job to this queue.
    {
        const auto lp = platform::find_on_path("lp");
        const auto forged = bob.user.run(
            lp->string(), {"-U", ann.user.name(), "-d", printer::QUEUE_NAME, write_coc_of(bob, "5000003").string()},
            bob.env);
        EXPECT_NE(forged.exit_code, 0) << forged.out;
    }
    std::this_thread::sleep_for(1s);  // nothing further arrives
    EXPECT_EQ(spool_entries(ann.out()), std::vector<fs::path>{"CoC 5000001 - CHECKED.pdf"});
    EXPECT_EQ(spool_entries(bob.out()), std::vector<fs::path>{"CoC 5000002 - CHECKED.pdf"});
    for (const Desk* d : {&ann, &bob}) {
        const fs::path folder = server_->user_spool(d->user.name());
        EXPECT_EQ(owner_of(folder), d->user.uid());
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        const auto received = spool_entries(folder / "received");
        ASSERT_EQ(received.size(), 1u) << d->user.name();
        EXPECT_EQ(owner_of(folder / "received" / received[0]), d->user.uid());
    }
}

// The backend runs as root. A user who plants links wherever they can, as
// fast as they can, while their jobs are stored, gets root to write nowhere
// but their own folder: root-only files stay as they were, and nothing
// appears in a root-only folder.
TEST_F(several_users, links_planted_by_a_user_never_lead_the_backend_elsewhere) {
    const Desk bob = desk("kestrova-bob");
    const fs::path vault = tmp_ / "vault";
    fs::create_directories(vault);
    fs::permissions(vault, fs::perms::owner_all);
    testing::write_file(vault / "secret", "root only\n");
    fs::permissions(vault / "secret", fs::perms::owner_read | fs::perms::owner_write);

    // Bob's folder exists once he printed; then the attack starts.
    print_as(bob, write_coc_of(bob, "5000010"));
    const fs::path folder = server_->user_spool(bob.user.name());
    ASSERT_TRUE(wait_for([&] { return !spool_entries(folder).empty(); }, JOB_LIMIT)) << server_->error_log();
    const std::string attack =
        "end=$(($(date +%s) + 8)); root='" + server_->spool().string() + "'; mine='" + folder.string() +
        "'; secret='" + (vault / "secret").string() + "'; vault='" + vault.string() +
        "'\n"
        "while [ $(date +%s) -lt $end ]; do\n"
        "  s=$(date +%Y%m%d-%H%M%S)\n"
        "  for i in $(seq 1 12); do\n"
        "    ln -s \"$secret\" \"$mine/cups job $i $s.pdf\"; ln -s \"$vault\" \"$mine/cups job $i $s (2).pdf\"\n"
        "    ln -s \"$secret\" \"$root/.staging/job-$i\"; ln -sfn \"$secret\" \"$root/kestrova-bob.new\"\n"
        "  done 2>/dev/null\n"
        "  mv -f \"$root/kestrova-bob.new\" \"$root/kestrova-ann\" 2>/dev/null\n"
        "done\n";
    const pid_t attacker = bob.user.start("/bin/sh", {"-c", attack}, bob.env);
    for (const char* doc : {"5000011", "5000012", "5000013"}) print_as(bob, write_coc_of(bob, doc));
    int status = 0;
    waitpid(attacker, &status, 0);

    // Every job arrived as a file of Bob's own; nothing else was touched.
    std::size_t jobs = 0;
    ASSERT_TRUE(wait_for(
        [&] {
            jobs = 0;
            for (const auto& name : spool_entries(folder)) {
                const fs::path p = folder / name;
                if (fs::is_regular_file(fs::symlink_status(p)) && owner_of(p) == bob.user.uid()) ++jobs;
            }
            return jobs == 4;
        },
        JOB_LIMIT))
        << jobs << " jobs;" << describe(spool_entries(folder)) << "\n" << server_->error_log();
    EXPECT_EQ(testing::read_file(vault / "secret"), "root only\n");
    EXPECT_EQ(fs::status(vault / "secret").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(owner_of(vault / "secret"), 0u);
    EXPECT_EQ(spool_entries(vault), std::vector<fs::path>{"secret"});
    EXPECT_TRUE(fs::is_empty(server_->spool() / ".staging"));
    // In the spool folder, only folders (each of its own user's) and no link.
    for (const auto& name : spool_entries(server_->spool())) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(server_->spool() / name))) << name;
    }
}

// Setting the printer up again over the shared spool folder of an earlier
// version: the folder becomes root's, each job whose owner is known moves to
// that owner's own folder, the rest is set aside with a note, and nothing
// another user planted there survives as a name the backend would use.
TEST_F(several_users, setting_up_again_moves_a_shared_folders_jobs_to_their_owners) {
    const Desk bob = desk("kestrova-bob");
    const OtherUser ann = OtherUser::account("kestrova-ann");
    const fs::path spool = tmp_ / "spool";
    fs::create_directories(spool / "received");
    fs::permissions(spool, fs::perms::all);
    testing::write_file(spool / "submitted 2026-12-01 10.00.00 coc.pdf", "%PDF-bob's");
    bob.user.own(spool / "submitted 2026-12-01 10.00.00 coc.pdf");
    testing::write_file(spool / "cups job 7 20261201-100000.pdf", "%PDF-root's");  // written as root
    testing::write_file(spool / "received" / "job 2026-12-01 10.00.01.pdf", "%PDF-claimed");
    bob.user.own(spool / "received");
    testing::write_file(spool / "agent.lock", "123");
    fs::create_directories(spool / "kestrova-ann");  // planted by bob for ann
    bob.user.own(spool / "kestrova-ann");
    fs::create_symlink("/etc", spool / "link.pdf");

    const auto installed = platform::run_process(
        "/bin/sh",
        {(fs::path(KESTROVA_SOURCE_DIR) / "packaging" / "linux" / "install_printer.sh").string(), "--spool",
         spool.string(), "--backend-dir", (server_->root() / "lib" / "backend").string()},
        {server_->client_environment(), 30s});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_NE(installed.out.find("Files of unknown owners were set aside in " + (spool / ".unclaimed").string()),
              std::string::npos)
        << installed.out;

    EXPECT_EQ(owner_of(spool), 0u);
    EXPECT_EQ(fs::status(spool).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
    const fs::path bobs = spool / bob.user.name();
    EXPECT_EQ(testing::read_file(bobs / "submitted 2026-12-01 10.00.00 coc.pdf"), "%PDF-bob's");
    EXPECT_EQ(testing::read_file(bobs / "received" / "job 2026-12-01 10.00.01.pdf"), "%PDF-claimed");
    EXPECT_EQ(owner_of(bobs), bob.user.uid());
    EXPECT_EQ(fs::status(bobs).permissions() & fs::perms::all, fs::perms::owner_all);
    // Ann's folder was not hers: set aside; her own is made at her first job.
    EXPECT_FALSE(fs::exists(spool / ann.name()) && owner_of(spool / ann.name()) != ann.uid());
    const fs::path aside = spool / ".unclaimed";
    EXPECT_EQ(testing::read_file(aside / "cups job 7 20261201-100000.pdf"), "%PDF-root's");
    EXPECT_TRUE(fs::is_directory(aside / "kestrova-ann"));
    EXPECT_TRUE(fs::exists(aside / "README.txt"));
    EXPECT_EQ(fs::status(aside).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(fs::symlink_status(spool / "link.pdf")));
    EXPECT_FALSE(fs::exists(spool / "agent.lock"));

    // The queue now writes there: bob's next job lands in his folder.
    print_as(bob, write_coc_of(bob, "5000020"));
    ASSERT_TRUE(wait_for(
        [&] {
            for (const auto& name : spool_entries(bobs)) {
                if (name.string().starts_with("cups job ")) return true;
            }
            return false;
        },
        JOB_LIMIT))
        << server_->error_log();
}

// The backend itself: a job whose owner is no user of this machine (a remote
// or made-up name) is refused with a clear message and makes no folder.
TEST(backend, refuses_a_job_of_an_unknown_user) {
    const fs::path backend =
        fs::path(KESTROVA_SOURCE_DIR) / "packaging" / "linux" / "tarvik-kestrova-backend";
    TempDir tmp;
    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    platform::Environment env = platform::current_environment();
    env["DEVICE_URI"] = "tarvik-kestrova:" + (tmp / "spool").string();
    for (const std::string user : {"nobody-here-7", "../etc", "-rf", "", "root:0"}) {
        SCOPED_TRACE(user);
        const auto result = platform::run_process(
            "/bin/sh", {backend.string(), "12", user, "title", "1", "", (tmp / "coc.pdf").string()}, {env, 10s});
        EXPECT_EQ(result.exit_code, 5);  // the job is cancelled, the queue goes on
        EXPECT_EQ(result.err, "ERROR: job 12 was printed by \"" + user +
                                  "\", who is not a user of this machine; Tarvik Kestrova keeps print "
                                  "jobs for local users only\n");
    }
    EXPECT_FALSE(fs::exists(tmp / "spool"));
}

}  // namespace
}  // namespace kestrova
