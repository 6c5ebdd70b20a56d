// The unify-key write path's own work: the board's clock scaled down so the
// 100 ms the store is given to commit a key takes next to nothing, leaving
// the sequence itself (attach, name, exist, lock, write, exist, lock: eight
// opens, reads and writes of attribute files under the process-wide lock).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/SysWrite.h"
#include "sim/Board.h"
#include "sim/UnifyKeyStore.h"

namespace {

void BM_UnifyKeyWriteBeyondPause(benchmark::State& state) {
    sim::Board board;
    board.setClockScale(1e-6);
    sim::UnifyKeyStore store(board);
    store.declare("usid");
    SysWrite sysWrite;
    std::string value(static_cast<size_t>(state.range(0)), 'k');
    int sinceClear = 0;
    for (auto _ : state) {
        if (!sysWrite.writeUnifyKey("usid", value.c_str())) state.SkipWithError("write failed");
        // The write path waits for a key that is not stored yet.
        store.erase("usid");
        if (++sinceClear == 256) {
            state.PauseTiming();
            board.clearTrace();
            sinceClear = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnifyKeyWriteBeyondPause)->Arg(16)->Arg(4096)->UseRealTime();

void BM_UnifyKeyRead(benchmark::State& state) {
    sim::Board board;
    sim::UnifyKeyStore store(board);
    store.store("usid", std::string(16, 'k'));
    SysWrite sysWrite;
    char value[4097];
    int sinceClear = 0;
    for (auto _ : state) {
        if (!sysWrite.readUnifyKey("usid", value)) state.SkipWithError("read failed");
        if (++sinceClear == 256) {
            state.PauseTiming();
            board.clearTrace();
            sinceClear = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_UnifyKeyRead)->UseRealTime();

}  // namespace
