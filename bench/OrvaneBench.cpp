// Benchmarks: the front end's round trip against a bare sd-bus echo measured
// in the same run, a mode switch's own work beyond its fixed pauses, and the
// daemon's resident memory idle and with 16 clients connected.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/OrvaneService.h"
#include "interfaces/OrvaneHal.h"
#include "interfaces/OrvaneHalBinding.h"
#include "os/ipc/Client.h"
#include "os/ipc/Service.h"
#include "support/DisplayBoard.h"

namespace {

namespace hal = vendor::brisma::hardware::orvane::V1_1;

// The daemon's front end published on a board, as orvane-sim runs it.
struct Published {
    Published() : board(sim::profiles::tv1080p()) {
        service = std::make_unique<android::OrvaneService>(nullptr);
        adaptor = hal::implementation::OrvaneHal::create(service.get());
        transport.addObject(hal::kOrvaneObjectPath, hal::kOrvaneInterface, hal::orvaneVtable(adaptor, transport));
        transport.publish(hal::kOrvaneServiceName, os::ipc::Access::HIDL);
        echo.addObject("/", "orvane.bench.Echo",
                       os::ipc::Vtable().method("Echo", "s", "s", [](os::ipc::Call& c) {
                           std::string text;
                           c.read(text);
                           c.append(text);
                           return 0;
                       }));
        echo.publish("orvane.bench.echo", os::ipc::Access::HIDL);
    }
    ~Published() {
        transport.stop();
        echo.stop();
        service.reset();
    }
    testsupport::DisplayBoard board;
    std::unique_ptr<android::OrvaneService> service;
    std::shared_ptr<hal::implementation::OrvaneHal> adaptor;
    os::ipc::Service transport;
    os::ipc::Service echo;
};

Published& published() {
    static Published* p = new Published();  // kept for the whole run
    return *p;
}

void BM_GetPropertyThroughFrontEnd(benchmark::State& state) {
    published();
    os::ipc::Client client;
    client.connect(hal::kOrvaneServiceName);
    for (auto _ : state) {
        os::ipc::Reply reply =
            client.call(hal::kOrvaneObjectPath, hal::kOrvaneInterface, "getProperty", "s", std::string("ro.product.model"));
        benchmark::DoNotOptimize(reply.ok());
    }
}
BENCHMARK(BM_GetPropertyThroughFrontEnd)->UseRealTime();

void BM_BareSdBusEcho(benchmark::State& state) {
    published();
    os::ipc::Client client;
    client.connect("orvane.bench.echo");
    for (auto _ : state) {
        os::ipc::Reply reply = client.call("/", "orvane.bench.Echo", "Echo", "s", std::string("ro.product.model"));
        benchmark::DoNotOptimize(reply.ok());
    }
}
BENCHMARK(BM_BareSdBusEcho)->UseRealTime();

// The switch's own work: the board's clock scaled down so its fixed pauses
// (120 ms at real time) take next to nothing.
void BM_SwitchWorkBeyondPauses(benchmark::State& state) {
    testsupport::DisplayBoard b(sim::profiles::tv4k());
    DisplayMode& display = b.start();
    b.board.setClockScale(1e-6);
    bool high = false;
    for (auto _ : state) {
        display.setSourceOutputMode(high ? "2160p60hz" : "1080p60hz");
        high = !high;
        state.PauseTiming();
        if (display.geTxAuth() != nullptr) display.geTxAuth()->stop();
        b.board.clearTrace();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SwitchWorkBeyondPauses)->Unit(benchmark::kMillisecond)->UseRealTime();

long residentKiB() {
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_ResidentMemory(benchmark::State& state) {
    published();
    long idle = residentKiB();
    std::vector<std::unique_ptr<os::ipc::Client>> clients;
    for (auto _ : state) {
        for (int i = 0; i < 16; i++) {
            clients.push_back(std::make_unique<os::ipc::Client>());
            clients.back()->connect(hal::kOrvaneServiceName);
            clients.back()->call(hal::kOrvaneObjectPath, hal::kOrvaneInterface, "getActiveDispMode", "");
        }
    }
    state.counters["idle_KiB"] = static_cast<double>(idle);
    state.counters["with16_KiB"] = static_cast<double>(residentKiB());
}
BENCHMARK(BM_ResidentMemory)->Iterations(1);

// Prints as usual and keeps the two round trips to compare them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            std::string name = run.benchmark_name();
            if (name.find("BM_GetPropertyThroughFrontEnd") == 0) frontEnd = run.GetAdjustedRealTime();
            if (name.find("BM_BareSdBusEcho") == 0) bare = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double frontEnd = 0;
    double bare = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.frontEnd > 0 && reporter.bare > 0) {
        printf("getProperty through the front end / bare sd-bus echo: %.2f\n", reporter.frontEnd / reporter.bare);
    }
    benchmark::Shutdown();
    fflush(stdout);
    _exit(0);  // the published service's threads end with the process
}
