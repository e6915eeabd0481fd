/*
 * The constructor captures the thread's watcher, so each StoreWait calls entering and leaving on
 * that same watcher, even if watchThisThread changes it in between.
 */
#include "db/StoreWait.h"

namespace dao {

namespace {
thread_local StoreWait::Watcher *t_watcher = nullptr;
}

void StoreWait::watchThisThread(Watcher *watcher) noexcept
{
    t_watcher = watcher;
}

StoreWait::StoreWait(std::chrono::milliseconds settling) noexcept : m_watcher(t_watcher)
{
    if (m_watcher)
        m_watcher->entering(settling);
}

StoreWait::~StoreWait()
{
    if (m_watcher)
        m_watcher->leaving();
}

}  // namespace dao
