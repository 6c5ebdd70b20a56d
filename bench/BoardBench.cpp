// The simulated board's own limits under a long run: what a traced write
// costs once the trace is full (the ring drops the oldest entry for each
// new one), how much of the trace stays, and how fast a storm of uevents
// reaches an observer that reads as fast as it can.
#include <benchmark/benchmark.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "os/Kernel.h"
#include "sim/Board.h"

namespace {

void BM_TraceRecordWhenFull(benchmark::State& state) {
    sim::Board board;
    const size_t payload = static_cast<size_t>(state.range(0));
    sim::TraceEvent event;
    event.op = sim::TraceEvent::WRITE;
    event.path = "/sys/class/display/mode";
    event.data = std::string(payload, 'm');
    // Fill it first (to the entry or the byte bound), so every measured
    // record also drops one.
    for (size_t n = 0; n <= sim::Board::kTraceEntries; n++) board.record(event);
    for (auto _ : state) board.record(event);
    size_t entries = 0, bytes = 0;
    for (const sim::TraceEvent& e : board.traceSince(0)) {
        entries++;
        bytes += e.data.size();
    }
    state.counters["kept_entries"] = static_cast<double>(entries);
    state.counters["kept_data_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TraceRecordWhenFull)->Arg(16)->Arg(4096)->Arg(65536);

void BM_UeventStorm(benchmark::State& state) {
    sim::Board board;
    int fd = os::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl addr = {};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = 7777;
    addr.nl_groups = 1;
    if (fd < 0 || os::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        state.SkipWithError("no uevent socket");
        return;
    }
    const int64_t count = state.range(0);
    const sim::Uevent change{"change", "/devices/virtual/bxhdmitx/bxhdmitx0/hdmi", "extcon", {"STATE=HDMI=1"}};
    int64_t received = 0;
    for (auto _ : state) {
        std::thread reader([&] {
            char buf[1024];
            for (int64_t i = 0; i < count; i++) {
                pollfd p = {fd, POLLIN, 0};
                if (os::poll(&p, 1, 5000) != 1 || os::recv(fd, buf, sizeof(buf), 0) <= 0) break;
                received++;
            }
        });
        for (int64_t i = 0; i < count; i++) board.uevent(change);
        reader.join();
        board.clearTrace();
    }
    state.counters["delivered"] =
        benchmark::Counter(static_cast<double>(received) / static_cast<double>(state.iterations() * count));
    state.SetItemsProcessed(state.iterations() * count);
    os::close(fd);
}
BENCHMARK(BM_UeventStorm)->Arg(400)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
