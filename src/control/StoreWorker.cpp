#include "control/StoreWorker.h"

#include "db/Station.h"
#include "db/StoreWait.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Once the application object has gone, a store's thread touches nothing of Qt's: the process
// is ending and tears Qt down. The ending waits until each call under way has either ended or
// come to a wait on the store (a lock, the network), where it runs nothing of Qt's; from then on
// a thread that finishes its call or leaves its wait stays out of the way. The mutex makes the
// ending and those steps follow each other instead of overlapping.
std::mutex g_endingMutex;
std::condition_variable g_callEnded;
bool g_ending = false;
int g_callsUnderWay = 0;
using Clock = std::chrono::steady_clock;
// The calls inside a wait on the store, each with the time from which it is settled in it
// (never destroyed: a thread left behind may still look at it as the process ends).
auto &g_waits = *new std::map<std::thread::id, Clock::time_point>;
// Whether this thread is running a call (the closing of its store is not one).
thread_local bool t_inCall = false;
// A call stalled where no wait is marked (a folder that does not answer, say) is given this
// long; then the application ends without it rather than hang.
constexpr auto kLongestSettling = std::chrono::seconds(5);

void applicationEnds()
{
    std::unique_lock lock(g_endingMutex);
    const auto giveUp = Clock::now() + kLongestSettling;
    for (;;) {
        auto until = giveUp;
        if (std::size_t(g_callsUnderWay) == g_waits.size()) {
            auto settled = Clock::time_point::min();
            for (const auto &wait : g_waits)
                settled = std::max(settled, wait.second);
            if (settled <= Clock::now())
                break;
            until = std::min(settled, giveUp);
        }
        if (Clock::now() >= giveUp)
            break;
        g_callEnded.wait_until(lock, until);
    }
    g_ending = true;
}

// A thread whose call outlived the application: it stays out of the way until the process ends.
[[noreturn]] void stayOut()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// What the store's threads tell of their waits.
struct WaitWatcher final : dao::StoreWait::Watcher
{
    void entering(std::chrono::milliseconds settling) noexcept override
    {
        if (!t_inCall)
            return;
        std::lock_guard lock(g_endingMutex);
        g_waits[std::this_thread::get_id()] = Clock::now() + settling;
        g_callEnded.notify_all();
    }
    void leaving() noexcept override
    {
        if (!t_inCall)
            return;
        std::unique_lock lock(g_endingMutex);
        if (g_ending) {
            lock.unlock();
            stayOut();
        }
        g_waits.erase(std::this_thread::get_id());
    }
};
WaitWatcher g_waitWatcher;

}  // namespace

struct StoreWorker::Shared
{
    struct Job
    {
        std::function<void(Slot &)> work;
        std::function<void()> deliver;  // empty: nothing is handed back
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    // Whom the answers go to; null once that object has gone.
    StoreWorker *receiver = nullptr;
    bool stopping = false;
    bool calling = false;  // a call is under way
    bool closed = false;  // the store is closed (or left, the application ending)
    std::condition_variable closedCondition;
};

void StoreWorker::serve(const std::shared_ptr<Shared> &shared)
{
    dao::StoreWait::watchThisThread(&g_waitWatcher);
    Slot slot;
    for (;;) {
        Shared::Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            // Once the control has gone, what it asked for and the store has not begun is
            // dropped: nobody waits for the answer.
            if (shared->jobs.empty() || shared->stopping)
                break;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            shared->calling = true;
        }
        // A thread that comes to a call only as the application ends (a thread just started
        // is a thread not yet run) leaves it.
        {
            std::unique_lock ending(g_endingMutex);
            if (g_ending) {
                ending.unlock();
                stayOut();
            }
            ++g_callsUnderWay;
        }
        t_inCall = true;
        try {
            job.work(slot);
        } catch (...) {
            // A call answers for its own faults; nothing may end the thread early.
        }
        t_inCall = false;
        std::unique_lock ending(g_endingMutex);
        --g_callsUnderWay;
        g_callEnded.notify_all();
        if (g_ending) {
            ending.unlock();
            stayOut();
        }
        std::lock_guard lock(shared->mutex);
        shared->calling = false;
        if (job.deliver && shared->receiver)
            QMetaObject::invokeMethod(shared->receiver, std::move(job.deliver), Qt::QueuedConnection);
    }
    const auto closed = [&shared] {
        std::lock_guard lock(shared->mutex);
        shared->closed = true;
        shared->closedCondition.notify_all();
    };
    std::unique_lock ending(g_endingMutex);
    if (g_ending) {
        ending.unlock();
        closed();
        stayOut();
    }
    // Closed on the thread that opened them, as Qt's connections must be.
    slot.store.reset();
    slot.ahead.reset();
    closed();
}

StoreWorker::StoreWorker(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(applicationEnds); });
    m_shared->receiver = this;
    std::thread(serve, m_shared).detach();
}

StoreWorker::~StoreWorker()
{
    std::unique_lock lock(m_shared->mutex);
    // Answers still on their way are dropped with this object; the thread finishes a call under
    // way, closes the store and ends. Without a call under way the store is closed at once
    // (a connection left open would be torn down by the process's end, after the libraries it
    // needs); that takes no wait for the store.
    m_shared->receiver = nullptr;
    m_shared->stopping = true;
    m_shared->wake.notify_all();
    if (!m_shared->calling)
        m_shared->closedCondition.wait(lock, [this] { return m_shared->closed || m_shared->calling; });
}

void StoreWorker::post(std::function<void(Slot &)> work, std::function<void()> deliver)
{
    ++m_awaited;
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back({std::move(work), [this, deliver = std::move(deliver)] {
                                  --m_awaited;
                                  deliver();
                              }});
    m_shared->wake.notify_all();
}

void StoreWorker::openAhead()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back({[](Slot &slot) {
                                  if (slot.ahead || slot.store)
                                      return;
                                  const auto location = clsDatabaseAccess::configuredLocation();
                                  if (!location || !location->isServer())
                                      return;
                                  try {
                                      auto db = std::make_unique<dao::Database>(*location);
                                      {
                                          dao::Database::Bound bound(*db, dao::stationBoundMs());
                                          db->checkSchema();
                                          db->warmUp();
                                      }
                                      slot.ahead = std::move(db);
                                  } catch (const std::exception &) {
                                      // The look-up opens anew and meets the failure itself.
                                  }
                              },
                              {}});
    m_shared->wake.notify_all();
}
