#pragma once

#include "db/Database.h"
#include "record/clsDatabaseAccess.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The control's store on a thread of its own, so that a store that waits (a lock, a server that
// does not answer, a reconnect) never holds up the host's window. Qt's SQL connections belong
// to the thread that opened them: the store is opened, used and closed on that one thread only.
//
// Calls run one at a time, in the order given; each one's answer is handed back on the thread
// that made this object, unless the object has gone by then. Nothing waits for a call under
// way: going, this object lets the thread finish it (calls not yet begun are dropped) and close
// the store by itself; should the application end first, the thread touches nothing more and
// ends with the process.
class StoreWorker : public QObject
{
public:
    // What the calls share between them, on the store's thread.
    struct Slot
    {
        // The store the last look-up made, for the calls that follow it.
        std::unique_ptr<clsDatabaseAccess> store;
        // A server's connection opened while the trainee types (openAhead()), for the look-up.
        std::unique_ptr<dao::Database> ahead;
    };

    explicit StoreWorker(QObject *parent = nullptr);
    ~StoreWorker() override;
    StoreWorker(const StoreWorker &) = delete;
    StoreWorker &operator=(const StoreWorker &) = delete;

    // Runs `call` on the store's thread, then `done` with its result here. `call` must not
    // throw; `done` is not run when this object has gone.
    template<typename Result> void run(std::function<Result(Slot &)> call, std::function<void(Result)> done)
    {
        auto result = std::make_shared<std::optional<Result>>();
        post([call = std::move(call), result](Slot &slot) { result->emplace(call(slot)); },
             [done = std::move(done), result] { done(std::move(**result)); });
    }
    // Opens the configured server's connection ahead, for the next look-up; nothing for a file.
    void openAhead();
    // Whether a call whose answer is awaited is under way or waiting.
    bool busy() const { return m_awaited > 0; }

private:
    void post(std::function<void(Slot &)> work, std::function<void()> deliver);

    struct Shared;
    // The store's thread: runs the calls, then closes the store.
    static void serve(const std::shared_ptr<Shared> &shared);
    std::shared_ptr<Shared> m_shared;
    int m_awaited = 0;
};
