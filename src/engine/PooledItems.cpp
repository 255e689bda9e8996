#include "engine/PooledItems.h"

#include "engine/ConnectionPool.h"
#include "engine/Reconnect.h"
#include "remote/RemoteSession.h"
#include "util/Errors.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// The items not taken yet, and those an extra connection gave back when it was lost. Items are taken
// in order up to the number released; a take waits while the next one is not released yet.
class ItemQueue {
public:
    ItemQueue(int count, int released) : count(count), released(std::min(released, count)) {}

    // The next item, false when none is left (or another connection failed).
    bool take(int& item) {
        std::unique_lock lock(mutex);
        changed.wait(lock,
                     [this] { return failed || !givenBack.empty() || next < released || released >= count; });
        if (failed)
            return false;
        if (!givenBack.empty()) {
            item = givenBack.back();
            givenBack.pop_back();
            return true;
        }
        if (next >= count)
            return false;
        item = next++;
        return true;
    }
    void giveBack(int item) {
        {
            const std::lock_guard lock(mutex);
            givenBack.push_back(item);
        }
        changed.notify_all();
    }
    void release(int upTo) {
        {
            const std::lock_guard lock(mutex);
            released = std::clamp(upTo, released, count);
        }
        changed.notify_all();
    }
    void fail() {
        {
            const std::lock_guard lock(mutex);
            failed = true;
        }
        changed.notify_all();
    }

private:
    const int count;
    std::mutex mutex;
    std::condition_variable changed;
    int released;
    int next = 0;
    bool failed = false;
    std::vector<int> givenBack;
};

void runOverPool(ConnectionPool& pool, int count, const PooledItemWork& work,
                 const PoolPreparation* prepare) {
    ItemQueue queue(count, prepare ? 0 : count);
    RemoteSession* own = nullptr;
    pool.runOnAll([&](RemoteSession& session, int connection) {
        if (connection == 0)
            own = &session;
        int item = -1;
        try {
            if (connection == 0 && prepare) {
                (*prepare)(session, [&queue](int upTo) { queue.release(upTo); });
                queue.release(count);
            }
            while (queue.take(item)) {
                work(session, connection, item);
                item = -1;
            }
        } catch (const FtpError& error) {
            // An extra connection that could not be made again leaves the pool without an error of
            // the run: its item goes to a connection that is still there.
            if (connection > 0 && item >= 0 && isConnectionDrop(error, session)) {
                queue.giveBack(item);
                throw;
            }
            queue.fail();
            throw;
        } catch (...) {
            queue.fail();
            throw;
        }
    });
    // The items of extra connections lost once this one had run out of work.
    for (int item = -1; own && queue.take(item);)
        work(*own, 0, item);
}

} // namespace

void forEachItemOnPool(ConnectionPool& pool, int count, const PooledItemWork& work) {
    runOverPool(pool, count, work, nullptr);
}

void forEachItemOnPool(ConnectionPool& pool, int count, const PooledItemWork& work,
                       const PoolPreparation& prepare) {
    runOverPool(pool, count, work, &prepare);
}
