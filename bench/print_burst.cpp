// The print agent as its own process under print jobs, timed by the wall clock
// from the hand-over to the stamped copies in the output folder:
// - BM_burst_of_98_jobs_with_a_kill: 98 certificates submitted at once (as
//   "--submit" and the printer's backend hand them over: whole and sealed),
//   the agent killed with SIGKILL when half are stamped and started again.
//   Fails when a job is lost or stamped twice: every certificate has one
//   stamped copy, but for the one in work at the kill, which stays in
//   "received" under its claimed name.
// - BM_lp_to_stamped_copy: "lp" to the virtual printer of a private CUPS
//   scheduler, through its backend and the agent, to the stamped copy; one
//   print at a time. Ends with an error saying why when that scheduler cannot
//   run here (not root, CUPS missing).
//
// The agent is this build's kestrova, or the program named by
// KESTROVA_BENCH_AGENT (to compare with another build on the same files).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/customers/customers.hpp"
#include "core/print_agent/agent_lock.hpp"
#include "core/printer/spool.hpp"
#include "core/settings/settings.hpp"
#include "platform/private_files.hpp"
#include "platform/process.hpp"
#include "smoke.hpp"
#include "support/coc_fixture.hpp"
#include "support/cups_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string agent_program() {
    const char* chosen = std::getenv("KESTROVA_BENCH_AGENT");
    return chosen != nullptr && *chosen != '\0' ? chosen : KESTROVA_BINARY;
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit,
              std::chrono::milliseconds step = 5ms) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An inspector's desk: settings that save the stamped copy of each job in
// out() and print nothing, the built-in customers, and an agent process.
class Desk {
  public:
    Desk(const fs::path& spool, kestrova::platform::Environment env)
        : spool_(spool), env_(std::move(env)) {
        fs::create_directories(dir_ / "config");
        kestrova::CustomerBook::defaults().save(dir_ / "config" / "customers.json");
        kestrova::Settings settings;
        settings.print_output_dir = out().string();
        settings.print_stamped = false;
        settings.print_open_attention = false;
        settings.update_check = false;
        kestrova::save_settings(settings, dir_ / "config" / "settings.json");
        env_["KESTROVA_SPOOL"] = spool_.string();
        env_["KESTROVA_CUSTOMERS"] = (dir_ / "config" / "customers.json").string();
        env_["HOME"] = dir_.path().string();
        env_["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
        env_["XDG_DATA_HOME"] = (dir_ / "data").string();
        env_["QT_QPA_PLATFORM"] = "offscreen";
        env_.erase("DISPLAY");
    }
    ~Desk() { stop_agent(); }

    fs::path out() const { return dir_ / "out"; }
    const fs::path& spool() const { return spool_; }
    fs::path folder() const { return dir_.path(); }

    // Starts "--print-agent" and waits until it holds its lock.
    bool start_agent() {
        std::vector<std::string> env_text;
        for (const auto& [k, v] : env_) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = agent_program();
        pid_ = fork();
        if (pid_ == 0) {
            const char* argv[] = {program.c_str(), "--print-agent", nullptr};
            execve(program.c_str(), const_cast<char* const*>(argv), envp.data());
            _exit(127);
        }
        // The probe takes the lock for a moment: looked at seldom, so that the
        // starting agent does not meet it at every try and end.
        const fs::path locks = dir_ / "run" / "Tarvik Kestrova";
        return wait_for([&] { return kestrova::agent_is_running(spool_, locks); }, 30s, 100ms);
    }
    void stop_agent() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    kestrova::testing::TempDir dir_;
    fs::path spool_;
    kestrova::platform::Environment env_;
    pid_t pid_ = -1;
};

// A certificate of a built-in customer with its own document number.
fs::path write_certificate(const fs::path& folder, int number) {
    kestrova::testing::CocFixture coc = kestrova::testing::sample_coc();
    coc.customer = "100063";
    coc.doc_no = std::to_string(number);
    const fs::path path = folder / ("coc " + coc.doc_no + ".pdf");
    kestrova::testing::write_coc(coc, path);
    return path;
}

void BM_burst_of_98_jobs_with_a_kill(benchmark::State& state) {
    // A smoke run only shows that the burst, the kill and the restart work.
    const int count = kestrova::bench::smoke_run() ? 8 : 98;
    kestrova::testing::TempDir sources;
    std::vector<fs::path> certificates;
    for (int i = 0; i < count; ++i)
        certificates.push_back(write_certificate(sources.path(), 4000000 + i));

    for (auto _ : state) {
        kestrova::testing::TempDir spool_parent;
        Desk desk(spool_parent / "spool", kestrova::platform::current_environment());
        if (!desk.start_agent()) {
            state.SkipWithError("the agent did not start");
            return;
        }
        const auto started = Clock::now();
        for (const auto& certificate : certificates)
            kestrova::printer::submit_job(certificate, desk.spool());
        const auto stamped = [&] { return names_in(desk.out()).size(); };
        if (!wait_for([&] { return stamped() >= count / 2; }, 600s)) {
            state.SkipWithError("half the jobs were not stamped within 10 minutes");
            return;
        }
        desk.stop_agent();
        const std::size_t before_kill = stamped();
        // The job in work at the kill stays in "received" under its claimed name.
        const auto unfinished = [&] {
            const auto received = names_in(desk.spool() / kestrova::printer::RECEIVED_DIR_NAME);
            return static_cast<std::size_t>(
                std::count_if(received.begin(), received.end(),
                              [](const std::string& n) { return n.starts_with("job "); }));
        };
        const auto left_in_spool = [&] {
            const auto left = names_in(desk.spool());
            return std::count_if(left.begin(), left.end(),
                                 [](const std::string& n) { return n.ends_with(".pdf"); });
        };
        if (!desk.start_agent()) {
            state.SkipWithError("the agent did not start again");
            return;
        }
        const bool all = wait_for(
            [&] {
                return left_in_spool() == 0 &&
                       stamped() + unfinished() >= static_cast<std::size_t>(count);
            },
            600s);
        const std::chrono::duration<double> took = Clock::now() - started;
        state.SetIterationTime(took.count());
        desk.stop_agent();

        const auto out = names_in(desk.out());
        const bool doubled = std::any_of(out.begin(), out.end(), [](const std::string& n) {
            return n.find(" (") != std::string::npos;
        });
        if (!all || doubled || unfinished() > 1 ||
            out.size() + unfinished() != static_cast<std::size_t>(count)) {
            state.SkipWithError(("lost or doubled: " + std::to_string(out.size()) + " stamped, " +
                                 std::to_string(unfinished()) + " left unfinished, " +
                                 std::to_string(left_in_spool()) + " never claimed")
                                    .c_str());
            return;
        }
        state.counters["jobs"] = count;
        state.counters["stamped_before_kill"] = static_cast<double>(before_kill);
        state.counters["s_per_job"] = took.count() / count;
    }
}

void BM_lp_to_stamped_copy(benchmark::State& state) {
    using kestrova::testing::CupsServer;
    if (auto reason = CupsServer::unavailable_reason()) {
        if (kestrova::bench::smoke_run()) {
            // Nothing to show here without the scheduler; a smoke run is not
            // failed for what the machine lacks.
            state.SetLabel("skipped: no private CUPS scheduler here: " + *reason);
            for (auto _ : state) state.SetIterationTime(0);
            return;
        }
        state.SkipWithError(("no private CUPS scheduler here: " + *reason).c_str());
        return;
    }
    std::optional<CupsServer> server;
    try {
        server.emplace();
    } catch (const std::exception& e) {
        state.SkipWithError(
            (std::string("the private CUPS scheduler did not start: ") + e.what()).c_str());
        return;
    }
    Desk desk(server->user_spool(kestrova::platform::account_name()), server->client_environment());
    if (!desk.start_agent()) {
        state.SkipWithError("the agent did not start");
        return;
    }
    const auto print = [&](const fs::path& file) {
        const auto result = server->run("lp", {"-d", kestrova::printer::QUEUE_NAME, file.string()});
        return result.exit_code == 0;
    };
    // The first job makes the user's spool folder, which the agent then finds.
    if (!print(write_certificate(desk.folder(), 5000000)) ||
        !wait_for([&] { return names_in(desk.out()).size() == 1; }, 60s)) {
        state.SkipWithError(
            ("the first print job was not stamped:\n" + server->error_log()).c_str());
        return;
    }
    int number = 5000001;
    double slowest = 0;
    for (auto _ : state) {
        const fs::path certificate = write_certificate(desk.folder(), number);
        const fs::path stamped = desk.out() / ("CoC " + std::to_string(number) + " - CHECKED.pdf");
        ++number;
        const auto started = Clock::now();
        if (!print(certificate) || !wait_for([&] { return fs::exists(stamped); }, 60s)) {
            state.SkipWithError(("not stamped within a minute:\n" + server->error_log()).c_str());
            return;
        }
        const std::chrono::duration<double> took = Clock::now() - started;
        state.SetIterationTime(took.count());
        slowest = std::max(slowest, took.count());
    }
    state.counters["slowest_s"] = slowest;
}

}  // namespace

BENCHMARK(BM_burst_of_98_jobs_with_a_kill)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_lp_to_stamped_copy)
    ->UseManualTime()
    ->Iterations(kestrova::bench::iterations(10))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
