#pragma once

#include <chrono>

// Where a thread waits on the store: for a lock, for a server's answer. Inside such a wait the
// thread runs only the store's own library and touches nothing of Qt's, which a thread working
// for someone who may go before the answer (the control's store thread) needs to know: an
// application that ends may go on without that thread once it waits so, not before.
namespace dao {

class StoreWait
{
public:
    // Told by the thread itself as it enters and leaves each wait. `leaving` may never return:
    // a thread left behind by an ending application stays in its wait for good.
    struct Watcher
    {
        // `settling`: how long after entering the thread may still run the library's own
        // start-up (libpq resolves the server's name and readies its encryption before it
        // waits for an answer); a plain wait has none.
        virtual void entering(std::chrono::milliseconds settling) noexcept = 0;
        virtual void leaving() noexcept = 0;

    protected:
        ~Watcher() = default;
    };
    // The calling thread's watcher (none by default: nothing is told).
    static void watchThisThread(Watcher *watcher) noexcept;

    // Not nested: a thread is in one wait at a time.
    explicit StoreWait(std::chrono::milliseconds settling = std::chrono::milliseconds(0)) noexcept;
    ~StoreWait();
    StoreWait(const StoreWait &) = delete;
    StoreWait &operator=(const StoreWait &) = delete;

private:
    Watcher *m_watcher;
};

}  // namespace dao
