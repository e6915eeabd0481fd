/*
 * Enforces two deadlines for a call on a PostgreSQL connection, using one background thread that
 * arm() starts on first use. arm() records the socket and a cancel object under the mutex and
 * wakes the thread. run() sleeps until the cancel time, then until the cut time. disarm() and the
 * destructor clear that state under the same mutex, so the thread can never act on a socket after
 * disarm() returns.
 */
#include "Watchdog.h"

#include <libpq-fe.h>
#include <sys/socket.h>

#include <utility>

namespace dao {

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        disarmLocked();
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Watchdog::arm(PGconn *connection, Clock::time_point cancelAt, Clock::time_point cutAt)
{
    {
        std::lock_guard lock(m_mutex);
        // Re-arming frees the previous cancel object first; a connection without a socket leaves
        // the watchdog disarmed.
        disarmLocked();
        if (!connection || PQsocket(connection) < 0)
            return;
        m_socket = PQsocket(connection);
        m_cancel = PQgetCancel(connection);
        m_cancelAt = cancelAt;
        m_cutAt = cutAt;
        m_cancelled = false;
        m_armed = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void Watchdog::disarm()
{
    std::lock_guard lock(m_mutex);
    disarmLocked();
}

void Watchdog::disarmLocked()
{
    m_armed = false;
    m_socket = -1;
    if (m_cancel)
        PQfreeCancel(m_cancel);
    m_cancel = nullptr;
}

void Watchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (!m_cancelled && now >= m_cancelAt) {
            m_cancelled = true;
            m_struck = true;
            // PQcancel opens a connection of its own and waits for the server: on a thread
            // of its own, with its own cancel object, so that a silent server never holds
            // up the cut below.
            if (PGcancel *cancel = std::exchange(m_cancel, nullptr)) {
                std::thread([cancel] {
                    char error[256];
                    PQcancel(cancel, error, int(sizeof error));
                    PQfreeCancel(cancel);
                }).detach();
            }
            // The loop runs again so the cut time is checked at once, or waited for next.
            continue;
        }
        if (m_cancelled && now >= m_cutAt) {
            ::shutdown(m_socket, SHUT_RDWR);
            m_struck = true;
            // The socket is shut only once; the thread then waits for the next arm().
            disarmLocked();
            continue;
        }
        // arm(), disarm() or the destructor may wake this early; the loop then reads the state
        // again.
        m_wake.wait_until(lock, m_cancelled ? m_cutAt : m_cancelAt);
    }
}

}  // namespace dao
