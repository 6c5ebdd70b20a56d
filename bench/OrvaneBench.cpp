// The transport measured against a bare sd-bus peer, and the daemon's own
// waits measured against what it must wait. Prints one table of ratios with
// the goals beside them:
//   - getProperty through an orvaned process (on a prepared sysroot) against
//     a bare libsystemd echo of the same size, one client interleaving both,
//     and again with the bench and both targets on one CPU;
//   - 16 clients at once, calls per second, against a bare echo serving each
//     connection on its own thread;
//   - a call's latency with 100 idle clients connected against none;
//   - resident memory per idle client (VmRSS of each process, read from
//     outside) against the bare echo's;
//   - a mode switch's wall time against the pauses it makes (board clock at
//     real time), and the boot-environment writes it makes;
//   - start to the first answered call against the waits on the way;
//   - a property read in process, from memory and as the file read it saves.
// The whole bench runs ORVANE_BENCH_ROUNDS times (3 by default); each figure
// is judged by its median over them, and the exit status is 1 when a goal is
// missed. The daemon's log is kept out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BareEcho.h"
#include "core/OrvaneService.h"
#include "daemon/OrvaneMain.h"
#include "interfaces/OrvaneHal.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/Log.h"
#include "os/Properties.h"
#include "os/Sysroot.h"
#include "os/ipc/Service.h"
#include "os/ipc/Socket.h"
#include "platform/Ubootenv.h"
#include "pq/PictureQualityEngine.h"
#include "platform/SysWrite.h"
#include "mount/LoopMount.h"
#include "display/Dimension.h"
#include "support/DisplayBoard.h"

namespace {

namespace hal = vendor::brisma::hardware::orvane::V1_1;
using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "ro.product.model";  // the echo carries a text of the same size

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long rssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return atol(line.c_str() + 6);
    }
    return -1;
}

// One target: how to reach it and what one call is.
struct Target {
    std::string path;
    bool daemon;
    pid_t pid;
    bool call(sd_bus* bus) const { return daemon ? bench::callGetProperty(bus, kKey) : bench::callEcho(bus, kKey); }
};

// Mean µs per call over calls sequential calls.
double latencyUs(const Target& t, sd_bus* bus, int calls) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; i++) benchmark::DoNotOptimize(t.call(bus));
    return seconds(start, Clock::now()) * 1e6 / calls;
}

// Calls per second of clients connections calling as fast as they can.
double throughput(const Target& t, int clients, double duration) {
    std::atomic<bool> go{false}, done{false};
    std::atomic<long> total{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; c++) {
        threads.emplace_back([&] {
            sd_bus* bus = bench::connectBus(t.path);
            if (bus == nullptr) return;
            t.call(bus);
            while (!go.load()) std::this_thread::yield();
            long n = 0;
            while (!done.load() && t.call(bus)) n++;
            total += n;
            sd_bus_close_unref(bus);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    done = true;
    for (auto& thread : threads) thread.join();
    return total.load() / duration;
}

std::vector<sd_bus*> idleClients(const Target& t, int n) {
    std::vector<sd_bus*> buses;
    for (int i = 0; i < n; i++) {
        sd_bus* bus = bench::connectBus(t.path);
        if (bus != nullptr && t.call(bus)) buses.push_back(bus);
    }
    return buses;
}

void closeAll(std::vector<sd_bus*>& buses) {
    for (sd_bus* bus : buses) sd_bus_close_unref(bus);
    buses.clear();
}

// A sysroot of plain files an orvaned process starts on: its configuration
// and a box with nothing plugged in.
std::string prepareSysroot() {
    char tmpl[] = "/tmp/orvane-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return "";
    std::string root = tmpl;
    auto put = [&](const std::string& path, const std::string& text) {
        std::string full = root + path;
        std::string cmd = "mkdir -p '" + full.substr(0, full.rfind('/')) + "'";
        if (system(cmd.c_str()) != 0) return;
        std::ofstream(full) << text;
    };
    put("/vendor/etc/tarseldisplay.cfg", "MBOX soc 1080p60hz\n");
    put("/sys/class/amhdmitx/amhdmitx0/hpd_state", "0\n");
    put("/sys/class/display/mode", "null\n");
    put("/data/property/.keep", "");
    put("/dev/socket/.keep", "");
    return root;
}

pid_t startOrvaned(const std::string& root) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("ORVANE_SYSROOT", root.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(ORVANED_PATH, ORVANED_PATH, "/vendor/etc/tarseldisplay.cfg", nullptr);
        _exit(127);
    }
    return pid;
}

// The prepared sysroot goes at every way out of the bench.
void removeTree(const std::string& root) {
    std::error_code error;
    std::filesystem::remove_all(root, error);
    if (error) fprintf(stderr, "bench: %s left behind: %s\n", root.c_str(), error.message().c_str());
}

bool waitAnswering(const Target& t, double limit) {
    Clock::time_point start = Clock::now();
    while (seconds(start, Clock::now()) < limit) {
        sd_bus* bus = bench::connectBus(t.path);
        bool ok = bus != nullptr && t.call(bus);
        if (bus != nullptr) sd_bus_close_unref(bus);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// With --board-only: where one run's wall time went, as the gaps between the
// board operations the measured thread made (a sleep's gap less its pause).
// Gaps over 100 us are listed; ORVANE_BENCH_GAP_US sets another bound.
bool gProfile = false;

void printGaps(const char* what, const std::vector<sim::TraceEvent>& trace, pid_t tid, Clock::time_point start,
               Clock::time_point end) {
    if (!gProfile) return;
    auto us = [](Clock::time_point t) {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
    };
    uint64_t last = us(start);
    const sim::TraceEvent* prev = nullptr;
    double beyond = 0;
    const char* bound = getenv("ORVANE_BENCH_GAP_US");
    const double listedUs = bound != nullptr ? atof(bound) : 100;
    printf("== %s: gaps over %.0f us beyond the pauses\n", what, listedUs);
    auto gap = [&](uint64_t at, const sim::TraceEvent* next) {
        double g = static_cast<double>(at - last);
        if (prev != nullptr && prev->op == sim::TraceEvent::SLEEP) g -= static_cast<double>(prev->amount);
        beyond += g;
        if (g > listedUs)
            printf("  %7.0f us  after %s %s  before %s %s\n", g, prev ? sim::traceOpName(prev->op) : "start",
                   prev ? prev->path.c_str() : "", next ? sim::traceOpName(next->op) : "end",
                   next ? next->path.c_str() : "");
    };
    for (const sim::TraceEvent& e : trace) {
        if (e.tid != tid) continue;
        gap(e.atUs, &e);
        last = e.atUs;
        prev = &e;
    }
    gap(us(end), nullptr);
    printf("  total beyond the pauses %.0f us\n", beyond);
    std::map<std::string, int> ops;
    for (const sim::TraceEvent& e : trace) if (e.tid == tid) ops[std::string(sim::traceOpName(e.op)) + " " + e.path]++;
    for (const auto& o : ops) if (o.second > 1) printf("  %3d x %s\n", o.second, o.first.c_str());
    printf("  %zu board operations on all threads\n", trace.size());
    std::map<std::pair<pid_t, uint64_t>, int> others;
    for (const sim::TraceEvent& e : trace) {
        if (e.tid != tid && e.op == sim::TraceEvent::SLEEP) others[{e.tid, e.amount}]++;
    }
    for (const auto& o : others) printf("  other thread %d: %d sleeps of %llu us\n", o.first.first, o.second,
                                        static_cast<unsigned long long>(o.first.second));
}

// The in-process board keeps its files under $TMPDIR. Its property store is
// a file per property, and on a device the volatile area is memory
// (/dev/__properties__ on tmpfs); on this machine's disk every set costs a
// journalled rename of 0.3 to 4 ms. The board figures are taken with its
// files on a tmpfs when there is one, and once more on the disk for
// comparison.
class BoardFiles {
public:
    explicit BoardFiles(bool onTmpfs) {
        const char* old = getenv("TMPDIR");
        mHad = old != nullptr;
        if (mHad) mOld = old;
        struct statfs st;
        if (onTmpfs && statfs("/dev/shm", &st) == 0 && st.f_type == TMPFS_MAGIC) {
            setenv("TMPDIR", "/dev/shm", 1);
            mWhere = "tmpfs";
        } else {
            setenv("TMPDIR", "/tmp", 1);
            mWhere = "disk";
        }
    }
    ~BoardFiles() {
        if (mHad) {
            setenv("TMPDIR", mOld.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    const char* where() const { return mWhere; }

private:
    bool mHad = false;
    std::string mOld;
    const char* mWhere = "disk";
};

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// What waking costs this machine's code, beside what it adds to the pauses
// themselves: a file replaced in the board files' directory (a temporary
// file created, written, closed and renamed over it, as a property set
// does) by a bare thread right after each pause, and the same back to back.
// µs per replacement, medians.
struct WakeCost {
    double afterPauseUs = 0;
    double backToBackUs = 0;
};

struct SwitchFigures {
    double ratio = 0;
    double wallMs = 0;
    double pausesMs = 0;
    double envWrites = 0;
    // The same pauses slept one after the other by a bare thread: what the
    // machine's timers and scheduler add to them, with no daemon work.
    double bareSleepsMs = 0;
    WakeCost wake;  // after the last switch's pauses
};

// Sleeps the given pauses (µs) in a row; the wall time in ms.
double sleepAlone(const std::vector<uint64_t>& pausesUs) {
    Clock::time_point start = Clock::now();
    for (uint64_t us : pausesUs) std::this_thread::sleep_for(std::chrono::microseconds(us));
    return seconds(start, Clock::now()) * 1e3;
}

WakeCost measureWakeCost(const std::vector<uint64_t>& pausesUs) {
    WakeCost cost;
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvane-bench.wake.XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) return cost;
    const std::string target = dir + "/vendor.display-size";
    int sequence = 0;
    auto replace = [&] {
        std::string temporary = dir + "/.tmp." + std::to_string(sequence++);
        Clock::time_point start = Clock::now();
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (::write(fd, "1920x1080", 9) != 9) fprintf(stderr, "bench: short write\n");
            ::close(fd);
            ::rename(temporary.c_str(), target.c_str());
        }
        return seconds(start, Clock::now()) * 1e6;
    };
    std::vector<double> after, backToBack;
    for (uint64_t us : pausesUs) {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        after.push_back(replace());
    }
    for (size_t i = 0; i < pausesUs.size(); i++) backToBack.push_back(replace());
    cost.afterPauseUs = median(after);
    cost.backToBackUs = median(backToBack);
    ::unlink(target.c_str());
    ::rmdir(dir.c_str());
    return cost;
}

// Mode switches on the board with its clock at real time: wall time against
// the pauses the switching thread made, and its writes to the environment.
SwitchFigures measureSwitch() {
    os::LogCapture quiet;
    testsupport::DisplayBoard b(sim::profiles::tv4k());
    DisplayMode& display = b.start();
    b.board.setClockScale(1.0);
    std::vector<double> ratios, walls, pauses, writes, bare;
    WakeCost wake;
    const char* modes[] = {"1080p60hz", "2160p60hz"};
    for (int i = 0; i < 6; i++) {
        b.board.clearTrace();
        pid_t tid = currentTid();
        struct timespec cpu0, cpu1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        Clock::time_point start = Clock::now();
        display.setSourceOutputMode(modes[i % 2]);
        Clock::time_point end = Clock::now();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        if (gProfile)
            printf("switch %d: %.0f us of CPU on the switching thread\n", i,
                   (cpu1.tv_sec - cpu0.tv_sec) * 1e6 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e3);
        double wall = seconds(start, end) * 1e3;
        if (i == 5) printGaps("switch", b.board.trace(), tid, start, end);
        double slept = 0, envWrites = 0;
        std::vector<uint64_t> pausesUs;
        for (const sim::TraceEvent& e : b.board.trace()) {
            if (e.tid != tid) continue;
            if (e.op == sim::TraceEvent::SLEEP) {
                slept += e.amount / 1000.0;
                pausesUs.push_back(e.amount);
            }
            if (e.op == sim::TraceEvent::WRITE && e.path == kNandEnvPath) envWrites++;
        }
        if (slept <= 0) continue;
        ratios.push_back(wall / slept);
        walls.push_back(wall);
        pauses.push_back(slept);
        writes.push_back(envWrites);
        bare.push_back(sleepAlone(pausesUs));
        if (i == 5) wake = measureWakeCost(pausesUs);
        if (display.geTxAuth() != nullptr) display.geTxAuth()->stop();
    }
    return SwitchFigures{median(ratios), median(walls), median(pauses), median(writes), median(bare), wake};
}

struct StartFigures {
    double ratio = 0;
    double wallMs = 0;
    double waitsMs = 0;
    // Where the wall time goes: building the components (with their waits),
    // publishing the transport, and the first call's answer.
    double componentsMs = 0;
    double publishMs = 0;
    double answerMs = 0;
    double bareSleepsMs = 0;  // the waits slept alone, as for the switch
};

// The treble start of main, in process on a board at real time: from the
// first component to the first answered call, against the waits the starting
// thread made on the way.
StartFigures measureStart() {
    os::LogCapture quiet;
    std::vector<double> ratios, walls, waits, components, publishing, answering, bare;
    for (int round = 0; round < 3; round++) {
        testsupport::DisplayBoard b(sim::profiles::tv1080p());
        b.board.setClockScale(1.0);
        b.board.clearTrace();
        pid_t tid = currentTid();
        struct timespec cpu0, cpu1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        Clock::time_point start = Clock::now();
        os::ipc::Service transport;
        android::StartSteps steps;
        std::unique_ptr<android::OrvaneService> service(android::startTreble(nullptr, transport, &steps));
        Clock::time_point built = steps.built, published = steps.published;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        if (gProfile)
            printf("start %d: %.0f us of CPU on the starting thread (components and publishing), %.0f us publishing\n",
                   round, (cpu1.tv_sec - cpu0.tv_sec) * 1e6 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e3,
                   seconds(built, published) * 1e6);
        Target t{os::ipc::socketPathFor(hal::kOrvaneServiceName), true, 0};
        bool answered = waitAnswering(t, 30);
        Clock::time_point end = Clock::now();
        double wall = seconds(start, end) * 1e3;
        if (round == 2) printGaps("start", b.board.trace(), tid, start, end);
        double slept = 0;
        std::vector<uint64_t> pausesUs;
        for (const sim::TraceEvent& e : b.board.trace()) {
            if (e.tid == tid && e.op == sim::TraceEvent::SLEEP) {
                slept += e.amount / 1000.0;
                pausesUs.push_back(e.amount);
            }
        }
        transport.stop();
        service.reset();
        if (!answered) continue;
        walls.push_back(wall);
        waits.push_back(slept);
        components.push_back(seconds(start, built) * 1e3);
        publishing.push_back(seconds(built, published) * 1e3);
        answering.push_back(seconds(published, end) * 1e3);
        bare.push_back(sleepAlone(pausesUs));
        if (slept > 0) ratios.push_back(wall / slept);
    }
    return StartFigures{median(ratios),     median(walls),      median(waits), median(components),
                        median(publishing), median(answering), median(bare)};
}

// With --board-only: the start's components built one by one, in the
// order the central object builds them, each timed (wall and this thread's
// CPU), less the pauses each made.
void profileStartParts() {
    os::LogCapture quiet;
    testsupport::DisplayBoard b(sim::profiles::tv1080p());
    b.board.setClockScale(1.0);
    b.board.clearTrace();
    pid_t tid = currentTid();
    auto cpuUs = [] {
        struct timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
    };
    auto pausedUs = [&] {
        double slept = 0;
        for (const sim::TraceEvent& e : b.board.trace()) {
            if (e.tid == tid && e.op == sim::TraceEvent::SLEEP) slept += static_cast<double>(e.amount);
        }
        return slept;
    };
    auto timed = [&](const char* what, const std::function<void()>& build) {
        double paused0 = pausedUs(), cpu0 = cpuUs();
        Clock::time_point start = Clock::now();
        build();
        double wall = seconds(start, Clock::now()) * 1e6, cpu = cpuUs() - cpu0, paused = pausedUs() - paused0;
        printf("  %-28s %8.0f us wall, %8.0f us of pauses, %6.0f us beyond them, %6.0f us of CPU\n", what, wall,
               paused, wall - paused, cpu);
    };
    printf("== start, part by part\n");
    Ubootenv* env = nullptr;
    SysWrite* sysWrite = nullptr;
    DisplayMode* display = nullptr;
    PictureQualityEngine* engine = nullptr;
    android::Dimension* dimension = nullptr;
    LoopMount* loopMount = nullptr;
    timed("boot environment", [&] { env = new Ubootenv(); });
    timed("accessor", [&] { sysWrite = new SysWrite(); });
    timed("display manager", [&] { display = new DisplayMode(nullptr, env); });
    timed("display manager init", [&] { display->init(); });
    timed("picture-quality engine", [&] { engine = PictureQualityEngine::GetInstance(); });
    timed("3D manager", [&] { dimension = new android::Dimension(display, sysWrite); });
    timed("loop mount", [&] { loopMount = new LoopMount(); });
    timed("first-boot check", [&] { benchmark::DoNotOptimize(env->getValue("ubootenv.var.firstboot")); });
    // What the transmitter's start waits for (a new thread posting its
    // start-up semaphore), done by a bare thread: the machine's part of it.
    std::vector<double> handshakes;
    for (int i = 0; i < 10; i++) {
        std::atomic<bool> posted{false};
        std::mutex m;
        std::condition_variable cv;
        Clock::time_point start = Clock::now();
        std::thread t([&] {
            std::lock_guard<std::mutex> g(m);
            posted = true;
            cv.notify_one();
        });
        {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return posted.load(); });
        }
        handshakes.push_back(seconds(start, Clock::now()) * 1e6);
        t.join();
    }
    printf("  a bare thread's start-up handshake: %.0f us (median of 10)\n", median(handshakes));
    delete dimension;
    delete display;
    delete env;
    delete sysWrite;
    delete engine;
    delete loopMount;
}

// The figures of one round of the whole bench.
struct Round {
    double latency = 0, daemonUs = 0, bareUs = 0;
    double pinned = 0, pinnedDaemonUs = 0, pinnedBareUs = 0;
    double rate = 0, daemonRate = 0, bareRate = 0;
    double firstAnswerUs = 0, bareFirstAnswerUs = 0;
    double idle = 0, busyUs = 0, quietUs = 0;
    double memory = 0, daemonKiB = 0, bareKiB = 0;
    SwitchFigures sw, swDisk;
    StartFigures st, stDisk;
    double cachedReadUs = 0, fileReadUs = 0;
};

struct Targets {
    Target bare, daemon;
    bool started = false;
};

Targets startTargets(const std::string& root) {
    Targets t;
    t.bare = Target{root + "/dev/socket/bare.echo", false, -1};
    t.bare.pid = bench::startBareEcho(t.bare.path);
    t.daemon = Target{os::ipc::socketPathFor(hal::kOrvaneServiceName), true, startOrvaned(root)};
    t.started = t.bare.pid >= 0 && t.daemon.pid >= 0 && waitAnswering(t.bare, 10) && waitAnswering(t.daemon, 30);
    return t;
}

void stopTargets(Targets& t) {
    for (pid_t pid : {t.daemon.pid, t.bare.pid}) {
        if (pid <= 0) continue;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// One client interleaving the two targets: the medians, µs a call.
std::pair<double, double> roundTrip(const Targets& t) {
    sd_bus* toBare = bench::connectBus(t.bare.path);
    sd_bus* toDaemon = bench::connectBus(t.daemon.path);
    latencyUs(t.bare, toBare, 500);
    latencyUs(t.daemon, toDaemon, 500);
    std::vector<double> bareUs, daemonUs;
    for (int round = 0; round < 60; round++) {
        bareUs.push_back(latencyUs(t.bare, toBare, 200));
        daemonUs.push_back(latencyUs(t.daemon, toDaemon, 200));
    }
    sd_bus_close_unref(toBare);
    sd_bus_close_unref(toDaemon);
    return {median(daemonUs), median(bareUs)};
}

// The round trip with the bench, the echo and the daemon all on one CPU:
// no wake-up crosses CPUs, so what is left is each side's own work.
bool pinnedRoundTrip(const std::string& root, Round* r) {
    cpu_set_t all, one;
    if (sched_getaffinity(0, sizeof(all), &all) != 0) return false;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) return false;
    Targets t = startTargets(root);
    if (t.started) std::tie(r->pinnedDaemonUs, r->pinnedBareUs) = roundTrip(t);
    stopTargets(t);
    sched_setaffinity(0, sizeof(all), &all);
    r->pinned = r->pinnedBareUs > 0 ? r->pinnedDaemonUs / r->pinnedBareUs : 0;
    return t.started;
}

// A property read in this process, alone: from the store's memory, and the
// file read it replaces.
void propertyRead(Round* r) {
    constexpr int kReads = 20000;
    char value[os::PROPERTY_VALUE_MAX];
    os::propertySet("vendor.bench.read", "a value of some length");
    os::propertyGet("vendor.bench.read", value, "");
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kReads; i++) benchmark::DoNotOptimize(os::propertyGet("vendor.bench.read", value, ""));
    r->cachedReadUs = seconds(start, Clock::now()) * 1e6 / kReads;
    const std::string path = os::sysroot() + os::kVolatilePropertyDir + "/vendor.bench.read";
    start = Clock::now();
    for (int i = 0; i < kReads; i++) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(read(fd, value, sizeof(value) - 1));
        close(fd);
    }
    r->fileReadUs = seconds(start, Clock::now()) * 1e6 / kReads;
}

bool measureTransport(const std::string& root, Round* r) {
    Targets t = startTargets(root);
    if (!t.started) {
        stopTargets(t);
        return false;
    }
    std::tie(r->daemonUs, r->bareUs) = roundTrip(t);
    r->latency = r->daemonUs / r->bareUs;

    auto firstAnswerUs = [](const Target& target) {
        std::vector<double> us;
        for (int i = 0; i < 50; i++) {
            Clock::time_point start = Clock::now();
            sd_bus* bus = bench::connectBus(target.path);
            if (bus == nullptr || !target.call(bus)) return 0.0;
            sd_bus_close_unref(bus);
            us.push_back(seconds(start, Clock::now()) * 1e6);
        }
        return median(us);
    };
    r->firstAnswerUs = firstAnswerUs(t.daemon);
    r->bareFirstAnswerUs = firstAnswerUs(t.bare);
    std::vector<double> bareRate, daemonRate;
    for (int round = 0; round < 5; round++) {
        bareRate.push_back(throughput(t.bare, 16, 0.5));
        daemonRate.push_back(throughput(t.daemon, 16, 0.5));
    }
    r->daemonRate = median(daemonRate);
    r->bareRate = median(bareRate);
    r->rate = r->daemonRate / r->bareRate;

    // Idle clients: latency and memory.
    sd_bus* toDaemon = bench::connectBus(t.daemon.path);
    latencyUs(t.daemon, toDaemon, 500);
    long daemonRss0 = rssKiB(t.daemon.pid), bareRss0 = rssKiB(t.bare.pid);
    std::vector<double> quietUs;
    for (int round = 0; round < 20; round++) quietUs.push_back(latencyUs(t.daemon, toDaemon, 250));
    std::vector<sd_bus*> idleDaemon = idleClients(t.daemon, 100);
    std::vector<sd_bus*> idleBare = idleClients(t.bare, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long daemonRss100 = rssKiB(t.daemon.pid), bareRss100 = rssKiB(t.bare.pid);
    std::vector<double> busyUs;
    for (int round = 0; round < 20; round++) busyUs.push_back(latencyUs(t.daemon, toDaemon, 250));
    r->daemonKiB = (daemonRss100 - daemonRss0) / static_cast<double>(std::max<size_t>(idleDaemon.size(), 1));
    r->bareKiB = (bareRss100 - bareRss0) / static_cast<double>(std::max<size_t>(idleBare.size(), 1));
    r->memory = r->bareKiB > 0 ? r->daemonKiB / r->bareKiB : 0;
    r->busyUs = median(busyUs);
    r->quietUs = median(quietUs);
    r->idle = r->busyUs / r->quietUs;
    closeAll(idleDaemon);
    closeAll(idleBare);
    sd_bus_close_unref(toDaemon);
    stopTargets(t);
    return true;
}

// The in-process parts log to standard error: sent to /dev/null while they
// are measured, kept out of the table.
class QuietStderr {
public:
    QuietStderr() {
        fflush(stderr);
        mSaved = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        dup2(mSaved, STDERR_FILENO);
        close(mSaved);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int mSaved;
};

void measureBoard(Round* r) {
    QuietStderr quiet;
    {
        BoardFiles files(true);
        r->sw = measureSwitch();
        r->st = measureStart();
    }
    {
        BoardFiles disk(false);
        r->swDisk = measureSwitch();
        r->stDisk = measureStart();
    }
}

// One figure: its value in each round, the median judged against the goal.
struct Figure {
    const char* name;
    const char* goal;
    bool atMost;  // the goal is an upper bound
    double bound;
    std::function<double(const Round&)> value;
    std::function<std::string(const Round&)> detail;  // the measured sides, for the median round
};

std::string fmt(const char* format, double a, double b) {
    char text[128];
    snprintf(text, sizeof(text), format, a, b);
    return text;
}

// Prints the table; true when every median meets its goal.
bool printTable(const std::vector<Round>& rounds) {
    const std::vector<Figure> figures = {
        {"getProperty round trip / bare sd-bus p2p echo", "<=1.25", true, 1.25,
         [](const Round& r) { return r.latency; },
         [](const Round& r) { return fmt("%.1f us / %.1f us", r.daemonUs, r.bareUs); }},
        {"the same, everything on one CPU", "<=1.25", true, 1.25, [](const Round& r) { return r.pinned; },
         [](const Round& r) { return fmt("%.1f us / %.1f us", r.pinnedDaemonUs, r.pinnedBareUs); }},
        {"16 clients calls/s / bare thread-per-connection echo", ">=0.8", false, 0.8,
         [](const Round& r) { return r.rate; },
         [](const Round& r) { return fmt("%.0f/s / %.0f/s", r.daemonRate, r.bareRate); }},
        {"call latency with 100 idle clients / with none", "<=1.1", true, 1.1, [](const Round& r) { return r.idle; },
         [](const Round& r) { return fmt("%.1f us / %.1f us", r.busyUs, r.quietUs); }},
        {"memory per idle client / bare echo's", "<=1.5", true, 1.5, [](const Round& r) { return r.memory; },
         [](const Round& r) { return fmt("%.1f KiB / %.1f KiB", r.daemonKiB, r.bareKiB); }},
        {"mode switch wall time / its pauses (clock scale 1)", "<=1.01", true, 1.01,
         [](const Round& r) { return r.sw.ratio; },
         [](const Round& r) { return fmt("%.1f ms / %.1f ms", r.sw.wallMs, r.sw.pausesMs); }},
        {"start to first answered call / waits on the way", "<=1.05", true, 1.05,
         [](const Round& r) { return r.st.ratio; },
         [](const Round& r) { return fmt("%.1f ms / %.1f ms", r.st.wallMs, r.st.waitsMs); }},
        {"boot-environment writes per mode switch", "<=1", true, 1, [](const Round& r) { return r.sw.envWrites; },
         [](const Round& r) { return fmt("%.0f whole-image writes (median of %.0f switches)", r.sw.envWrites, 6); }},
    };
    bool allMet = true;
    printf("| %-52s |", "figure");
    for (size_t i = 0; i < rounds.size(); i++) printf(" round %zu |", i + 1);
    printf(" median | goal   | met | median round's sides\n");
    for (const Figure& f : figures) {
        std::vector<double> values;
        for (const Round& r : rounds) values.push_back(f.value(r));
        double m = median(values);
        // A zero is a figure that could not be taken.
        bool met = f.atMost ? m > 0 && m <= f.bound : m >= f.bound;
        allMet = allMet && met;
        size_t mid = static_cast<size_t>(std::min_element(values.begin(), values.end(),
                                                          [m](double a, double b) {
                                                              return std::abs(a - m) < std::abs(b - m);
                                                          }) -
                                         values.begin());
        printf("| %-52s |", f.name);
        for (double v : values) printf(" %7.3f |", v);
        printf(" %6.3f | %-6s | %-3s | %s\n", m, f.goal, met ? "yes" : "NO", f.detail(rounds[mid]).c_str());
    }
    return allMet;
}

}  // namespace

// "--board-only" measures the switch and the start alone (for profiling them);
// "--start-only N" runs the start's measure N times and prints its median.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    signal(SIGPIPE, SIG_IGN);
    bool boardOnly = argc > 1 && strcmp(argv[1], "--board-only") == 0;
    std::string root = prepareSysroot();
    if (root.empty()) return 1;
    os::setSysroot(root);
    if (argc > 1 && strcmp(argv[1], "--transport-only") == 0) {
        // The transport's figures alone, for trying a change to it.
        Round r;
        bool measured = measureTransport(root, &r);
        removeTree(root);
        if (!measured) return 1;
        printf("round trip %.3f (%.1f us / %.1f us)\n", r.latency, r.daemonUs, r.bareUs);
        printf("16 clients %.3f (%.0f/s / %.0f/s)\n", r.rate, r.daemonRate, r.bareRate);
        printf("100 idle clients %.3f, memory per idle client %.3f (%.1f KiB / %.1f KiB)\n", r.idle, r.memory,
               r.daemonKiB, r.bareKiB);
        printf("a fresh connection's first answer: %.1f us / %.1f us\n", r.firstAnswerUs, r.bareFirstAnswerUs);
        fflush(stdout);
        _exit(0);
    }
    if (argc > 2 && strcmp(argv[1], "--start-only") == 0) {
        // The start alone, N times on tmpfs, for a profiler to sample it.
        std::vector<double> ratios;
        {
            QuietStderr quiet;
            BoardFiles files(true);
            for (int i = 0, n = std::max(1, atoi(argv[2])); i < n; i++) ratios.push_back(measureStart().ratio);
        }
        removeTree(root);
        printf("start %.3f (median of %zu)\n", median(ratios), ratios.size());
        fflush(stdout);
        _exit(0);
    }
    if (boardOnly) {
        gProfile = true;
        for (bool onTmpfs : {true, false}) {
            BoardFiles files(onTmpfs);
            printf("==== board files on %s\n", files.where());
            SwitchFigures sw = measureSwitch();
            StartFigures st = measureStart();
            profileStartParts();
            printf("switch %.3f: %.2f ms against %.2f ms (alone %.2f ms)\n", sw.ratio, sw.wallMs, sw.pausesMs,
               sw.bareSleepsMs);
            printf("a property-set's file replace by a bare thread: %.1f us right after a pause, %.1f us back to back\n",
                   sw.wake.afterPauseUs, sw.wake.backToBackUs);
        printf("start %.3f: %.2f ms against %.2f ms: components %.2f, publishing %.2f, answer %.2f (alone %.2f ms)\n",
               st.ratio, st.wallMs, st.waitsMs, st.componentsMs, st.publishMs, st.answerMs, st.bareSleepsMs);
        }
        removeTree(root);
        fflush(stdout);
        _exit(0);
    }
    // ORVANE_BENCH_ROUNDS rounds of everything (3 by default); the table
    // judges the median of each figure.
    int rounds = 3;
    if (const char* n = getenv("ORVANE_BENCH_ROUNDS")) rounds = std::max(1, atoi(n));
    std::vector<Round> results;
    for (int i = 0; i < rounds; i++) {
        Round r;
        if (!measureTransport(root, &r) || !pinnedRoundTrip(root, &r)) {
            fprintf(stderr, "bench: the targets did not start\n");
            return 1;
        }
        propertyRead(&r);
        measureBoard(&r);
        results.push_back(r);
        fprintf(stderr, "bench: round %d of %d done\n", i + 1, rounds);
    }
    removeTree(root);

    bool met = printTable(results);
    const Round& last = results.back();
    printf("property read in process (last round): %.2f us from memory, %.2f us as a file read\n", last.cachedReadUs,
           last.fileReadUs);
    printf("board files on tmpfs; on the disk (last round): switch %.3f (%.1f ms), start %.3f (%.1f ms)\n",
           last.swDisk.ratio, last.swDisk.wallMs, last.stDisk.ratio, last.stDisk.wallMs);
    printf("switch: its pauses slept alone by a bare thread take %.1f ms of the %.1f ms\n", last.sw.bareSleepsMs,
           last.sw.wallMs);
    printf("waking: a property-set's file replace by a bare thread takes %.1f us right after each of the switch's pauses,"
           " %.1f us back to back\n",
           last.sw.wake.afterPauseUs, last.sw.wake.backToBackUs);
    printf("start: components %.1f ms, publishing %.1f ms, first answer %.1f ms; its waits slept alone take %.1f ms\n",
           last.st.componentsMs, last.st.publishMs, last.st.answerMs, last.st.bareSleepsMs);
    printf("verdict: %s\n", met ? "every goal met in the median" : "a goal missed in the median");
    fflush(stdout);
    _exit(met ? 0 : 1);
}
