#include "engine/PooledItems.h"

#include "engine/ConnectionPool.h"

#include <atomic>

void forEachItemOnPool(ConnectionPool& pool, int count, const PooledItemWork& work) {
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    pool.runOnAll([&](TFTPNonThrd& session, int connection) {
        try {
            while (!failed.load()) {
                const int item = next.fetch_add(1);
                if (item >= count)
                    return;
                work(session, connection, item);
            }
        } catch (...) {
            failed.store(true);
            throw;
        }
    });
}
