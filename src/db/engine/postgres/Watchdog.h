#pragma once

#ifndef PRJDARO_DB_LAYER
#error "the engines are the data-access layer's own: use db/Database.h"
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct pg_conn PGconn;
typedef struct pg_cancel PGcancel;

namespace dao {

// Ends a call on the server connection that is still waiting near the end of its bound: first
// a cancel request (it ends a statement, a lock wait, and a commit waiting for a synchronous
// standby, which statement_timeout does not), then, if the call still waits (a backend that
// no longer runs, a server gone silent), the connection's socket is shut, so that libpq gives
// up at once. Runs on a thread of its own, since the call it ends blocks the station's.
class Watchdog
{
public:
    using Clock = std::chrono::steady_clock;

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void arm(PGconn *connection, Clock::time_point cancelAt, Clock::time_point cutAt);
    // Once this returns the socket is never touched: the connection may close.
    void disarm();

    bool struck() const { return m_struck; }
    void clearStruck() { m_struck = false; }

private:
    void disarmLocked();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_armed = false;
    bool m_stopping = false;
    bool m_cancelled = false;
    int m_socket = -1;
    PGcancel *m_cancel = nullptr;
    Clock::time_point m_cancelAt;
    Clock::time_point m_cutAt;
    std::atomic<bool> m_struck{false};
};

}  // namespace dao
