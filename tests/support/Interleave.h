// Runs another operation in the middle of a key store sequence, to show
// whether the sequence keeps it out: the board's node at a path is wrapped
// so that its first write starts `other` on a thread of its own and gives
// it a while to finish before the write goes on. A sequence that holds the
// process-wide unify-key lock keeps `other` waiting until it ends; one that
// does not lets it run in the middle, where it moves the store's one
// selection to its own key.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "sim/Board.h"
#include "support/Wait.h"

namespace testsupport {

class Interleave {
public:
    Interleave(sim::Board& board, const std::string& path, std::function<void()> other)
        : mBoard(board), mPath(path), mInner(board.node(path)), mOther(std::move(other)) {
        mBoard.addNode(path, std::make_shared<Hook>(mInner, [this] { startOther(); }));
    }
    ~Interleave() {
        join();
        mBoard.addNode(mPath, mInner);
    }
    Interleave(const Interleave&) = delete;
    Interleave& operator=(const Interleave&) = delete;

    // Whether `other` finished while the sequence was held at the write.
    bool ranInside() const { return mRanInside; }
    void join() {
        if (mThread.joinable()) mThread.join();
    }

private:
    class Hook : public sim::Node {
    public:
        Hook(std::shared_ptr<sim::Node> inner, std::function<void()> onFirstWrite)
            : mInner(std::move(inner)), mOnFirstWrite(std::move(onFirstWrite)) {}
        int onOpen(int flags) override { return mInner->onOpen(flags); }
        ssize_t read(uint64_t offset, void* buf, size_t count) override { return mInner->read(offset, buf, count); }
        ssize_t write(uint64_t offset, const void* buf, size_t count) override {
            if (!mFired.exchange(true)) mOnFirstWrite();
            return mInner->write(offset, buf, count);
        }
        uint64_t size() const override { return mInner->size(); }
        int ioctl(unsigned long request, void* arg) override { return mInner->ioctl(request, arg); }
        bool isDevice() const override { return mInner->isDevice(); }
        int fsync() override { return mInner->fsync(); }

    private:
        std::shared_ptr<sim::Node> mInner;
        std::function<void()> mOnFirstWrite;
        std::atomic<bool> mFired{false};
    };

    void startOther() {
        mThread = std::thread([this] {
            mOther();
            mDone = true;
        });
        // Long enough for an operation that is not kept out to finish.
        mRanInside = waitUntil([this] { return mDone.load(); }, 300);
    }

    sim::Board& mBoard;
    std::string mPath;
    std::shared_ptr<sim::Node> mInner;
    std::function<void()> mOther;
    std::thread mThread;
    std::atomic<bool> mDone{false};
    bool mRanInside = false;
};

}  // namespace testsupport
