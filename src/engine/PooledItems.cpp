#include "engine/PooledItems.h"

#include "engine/ConnectionPool.h"
#include "engine/Reconnect.h"
#include "remote/RemoteSession.h"
#include "util/Errors.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// The items not taken yet, and those an extra connection gave back when it was lost.
class ItemQueue {
public:
    explicit ItemQueue(int count) : count(count) {}

    // The next item, false when none is left (or another connection failed).
    bool take(int& item) {
        if (failed.load())
            return false;
        {
            const std::lock_guard lock(mutex);
            if (!givenBack.empty()) {
                item = givenBack.back();
                givenBack.pop_back();
                return true;
            }
        }
        item = next.fetch_add(1);
        return item < count;
    }
    void giveBack(int item) {
        const std::lock_guard lock(mutex);
        givenBack.push_back(item);
    }
    void fail() { failed.store(true); }

private:
    const int count;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::vector<int> givenBack;
};

} // namespace

void forEachItemOnPool(ConnectionPool& pool, int count, const PooledItemWork& work) {
    ItemQueue queue(count);
    RemoteSession* own = nullptr;
    pool.runOnAll([&](RemoteSession& session, int connection) {
        if (connection == 0)
            own = &session;
        int item = -1;
        try {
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
