// Start-up of Qt Widgets programs, measured from outside: the time from
// fork() to the first flush of a top-level window to the screen, and the
// peak resident memory up to a moment after it.
//
//   startup_launcher [-n RUNS] [-l LINGER_MS] PROGRAM...
//
// Each program runs RUNS times, the programs taking turns, with Qt's
// painting log on (qt.widgets.painting); the first "Flushing top level"
// line on its stderr is the moment the window is first shown. The program
// keeps running LINGER_MS more (work it queued for just after showing counts
// in its memory), then gets SIGTERM; its peak resident set comes from
// wait4(), with the processor time it used. Medians are printed per program,
// and as multiples of the last program's, which is meant to be the yardstick.
//
// No Qt here: the launcher must not share anything with what it measures.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Run {
    double shownMs = -1;    // first top-level flush
    double settledMs = -1;  // last top-level flush within the linger
    double peakMb = 0;
    double cpuMs = 0;       // user + system time, up to the end of the linger
};

Run runOnce(const char* program, int lingerMs)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_LOGGING_RULES", "qt.widgets.painting=true", 1);
        setenv("QT_MESSAGE_PATTERN", "%{message}", 1);
        setenv("QT_FORCE_STDERR_LOGGING", "1", 1);
        dup2(fds[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    Run run;
    std::string buffer;
    double deadline = start + 30000;
    bool open = true;
    while (open) {
        const double left = deadline - now();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(left) + 1) <= 0) continue;
        char chunk[65536];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            open = n < 0 && errno == EINTR;
            continue;
        }
        const double at = now() - start;
        buffer.append(chunk, size_t(n));
        size_t eol;
        while ((eol = buffer.find('\n')) != std::string::npos) {
            if (buffer.compare(0, 18, "Flushing top level") == 0) {
                if (run.shownMs < 0) {
                    run.shownMs = at;
                    deadline = now() + lingerMs;
                }
                run.settledMs = at;
            }
            buffer.erase(0, eol + 1);
        }
    }
    close(fds[0]);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    if (run.shownMs < 0) std::fprintf(stderr, "%s: no window was shown\n", program);
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 15, lingerMs = 500;
    int opt;
    while ((opt = getopt(argc, argv, "n:l:")) != -1) {
        if (opt == 'n') runs = std::max(1, std::atoi(optarg));
        else if (opt == 'l') lingerMs = std::max(0, std::atoi(optarg));
        else return 2;
    }
    std::vector<const char*> programs(argv + optind, argv + argc);
    if (programs.empty()) {
        std::fprintf(stderr, "usage: %s [-n RUNS] [-l LINGER_MS] PROGRAM...\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<Run>> results(programs.size());
    // One unmeasured round: the first start of each reads its files from disk.
    for (const char* p : programs) runOnce(p, 0);
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < programs.size(); ++i) results[i].push_back(runOnce(programs[i], lingerMs));

    struct Summary {
        double shown, shownMin, shownMax, settled, peak, cpu;
    };
    std::vector<Summary> sums;
    for (const auto& rs : results) {
        std::vector<double> shown, settled, peak, cpu;
        for (const Run& r : rs) {
            shown.push_back(r.shownMs);
            settled.push_back(r.settledMs);
            peak.push_back(r.peakMb);
            cpu.push_back(r.cpuMs);
        }
        sums.push_back({median(shown), *std::min_element(shown.begin(), shown.end()),
                        *std::max_element(shown.begin(), shown.end()), median(settled), median(peak), median(cpu)});
    }
    const Summary& base = sums.back();
    std::printf("%-40s %9s %15s %11s %8s %9s %8s %8s\n", "program (median of runs)", "shown ms", "min..max",
                "settled ms", "cpu ms", "peak MB", "x shown", "x peak");
    for (size_t i = 0; i < programs.size(); ++i) {
        const Summary& s = sums[i];
        std::printf("%-40s %9.1f %7.1f..%-7.1f %11.1f %8.1f %9.1f %8.2f %8.2f\n", programs[i], s.shown, s.shownMin,
                    s.shownMax, s.settled, s.cpu, s.peak, s.shown / base.shown, s.peak / base.peak);
    }
    return 0;
}
