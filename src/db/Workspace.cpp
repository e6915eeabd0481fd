/*
 * Keeps server connections on the application thread so that a control can reuse one instead of
 * connecting anew. prepare starts opening a connection on another thread and stores the future.
 * OpenDatabase takes a kept connection, or waits for one being opened, or else opens a fresh one.
 * release keeps an idle open connection, and Close, also run at application exit, closes every
 * kept one. Each location has at most one entry, and an entry is removed once it is taken.
 */
#include "db/Workspace.h"

#include "db/Station.h"
#include "db/engine/Engine.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QThread>

#include <future>
#include <utility>

namespace dao {

namespace {

// Whether the calling thread is the application's: only there are connections kept, since
// only there do controls come and go, and only there can the kept ones be closed at exit.
bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

bool sameLocation(const StoreLocation &a, const StoreLocation &b)
{
    return a.engine == b.engine && a.target == b.target;
}

}  // namespace

struct Workspace::Kept
{
    struct Entry
    {
        StoreLocation location;
        // An opening under way (or done and not yet taken), or a connection kept.
        std::future<std::unique_ptr<Database>> opening;
        std::unique_ptr<Database> open;
    };
    std::vector<Entry> entries;
    bool closesAtExit = false;

    Entry *find(const StoreLocation &location)
    {
        for (Entry &entry : entries) {
            if (sameLocation(entry.location, location))
                return &entry;
        }
        return nullptr;
    }
    // The pointer is turned back into an index. It must come from find on this same vector and is
    // not valid after the erase.
    void remove(const Entry *entry) { entries.erase(entries.begin() + (entry - entries.data())); }
    // Qt's connections must close while the application still exists.
    void closeAtExit()
    {
        if (closesAtExit)
            return;
        closesAtExit = true;
        // Registered once for this Kept object. The routine reaches it through the singleton's
        // workspace 0.
        qAddPostRoutine([] { DBEngine::instance().Workspaces(0).Close(); });
    }
};

Workspace::Workspace() : m_kept(std::make_unique<Kept>()) { }

Workspace::~Workspace() = default;

std::unique_ptr<Database> Workspace::OpenDatabase(const StoreLocation &location, const QDeadlineTimer &bound)
{
    if (location.isServer() && onApplicationThread()) {
        if (Kept::Entry *entry = m_kept->find(location)) {
            if (entry->open) {
                std::unique_ptr<Database> db = std::move(entry->open);
                m_kept->remove(entry);
                return db;
            }
            // answered records whether the opening had already finished before this call, which
            // decides below whether an error from it is thrown.
            const bool answered = entry->opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            if (!answered) {
                // A forever bound waits without limit. Otherwise the wait lasts only the bound's
                // remaining time, never less than 0 ms.
                if (bound.isForever()) {
                    entry->opening.wait();
                } else if (entry->opening.wait_for(
                               std::chrono::milliseconds(std::max<qint64>(0, bound.remainingTime())))
                           != std::future_status::ready) {
                    const DaoError late(ErrOpen, QStringLiteral("the connection opened ahead was not ready in time"),
                                        true);
                    qCWarning(lcStore, "the server failed (may pass, code %d): %s", late.code(),
                              qPrintable(late.text()));
                    // The entry stays kept when this throws, so a later call can still take the
                    // opening.
                    throw late;
                }
            }
            auto opening = std::move(entry->opening);
            m_kept->remove(entry);
            try {
                // get() rethrows the opening's error. An opening that had already failed before
                // this call is dropped, and a fresh connection is made below; one that failed
                // while this call waited throws.
                return opening.get();
            } catch (const DaoError &) {
                // Failed before it was asked for: the server may be back by now.
                if (!answered)
                    throw;
            }
        }
    }
    return std::make_unique<Database>(location);
}

void Workspace::prepare(const StoreLocation &location)
{
    // File stores, other threads and a location that already has an entry are skipped, so each
    // location is opened ahead at most once.
    if (!location.isServer() || !onApplicationThread() || m_kept->find(location))
        return;
    m_kept->closeAtExit();
    QThread *target = QThread::currentThread();
    Kept::Entry entry{location, {}, {}};
    entry.opening = std::async(std::launch::async, [location, target] {
        auto db = std::make_unique<Database>(location);
        {
            // The bound is limited to this scope, so the schema check and warm-up together stay
            // within stationBoundMs() (10,000 ms).
            Database::Bound bound(*db, stationBoundMs());
            db->checkSchema();
            db->warmUp();
        }
        // Qt gives a connection to the thread whose driver it is: hand it over, from here.
        if (QSqlDriver *driver = db->engineUnit().connection().driver())
            driver->moveToThread(target);
        return db;
    });
    m_kept->entries.push_back(std::move(entry));
}

void Workspace::release(std::unique_ptr<Database> db)
{
    if (!db)
        return;
    // Example: a second release for the same location finds the first one kept and closes its own
    // connection. A connection still inside a transaction is closed too.
    if (db->location().isServer() && onApplicationThread() && !db->inTransaction() && db->isOpen()
        && !m_kept->find(db->location())) {
        m_kept->closeAtExit();
        const StoreLocation location = db->location();
        m_kept->entries.push_back(Kept::Entry{location, {}, std::move(db)});
        return;
    }
    db->Close();
}

void Workspace::Close()
{
    // The list is moved out first, so the workspace holds nothing while the connections close.
    // get() waits for any opening still running, and its errors are ignored.
    std::vector<Kept::Entry> entries = std::move(m_kept->entries);
    m_kept->entries.clear();
    for (Kept::Entry &entry : entries) {
        if (entry.opening.valid()) {
            try {
                entry.open = entry.opening.get();
            } catch (const DaoError &) {
            }
        }
        if (entry.open)
            entry.open->Close();
    }
}

DBEngine &DBEngine::instance()
{
    static DBEngine engine;
    return engine;
}

Workspace &DBEngine::Workspaces(int index)
{
    // Any index other than 0 throws ErrRefused.
    if (index != 0)
        throw DaoError(ErrRefused, QStringLiteral("Only workspace 0 exists."));
    return m_default;
}

}  // namespace dao
