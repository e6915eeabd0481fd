#pragma once

#include "db/Database.h"
#include "db/StoreLocation.h"

#include <QDeadlineTimer>

#include <memory>

namespace dao {

// The workspace of the component: opens databases. A server's connection takes a TLS handshake
// and a password exchange to open, so the application's thread keeps one ready per server:
// opened ahead on a thread of its own while the trainee types (prepare()), and kept when a
// store is let go (release()) for the next control of the process. A kept connection is never
// inside a transaction: a store is kept only between operations, each of which ends its own.
class Workspace
{
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    // The store at `location`: the connection kept or opened ahead for it on this thread when
    // there is one (waiting for an opening under way until `bound`, and throwing its failure),
    // else a new one. An opening ahead that failed before the call is not taken for the answer:
    // the store is opened anew. One still under way when `bound` passes is left to finish for a
    // later call, and this one fails (ErrOpen, may pass).
    std::unique_ptr<Database> OpenDatabase(const StoreLocation &location,
                                           const QDeadlineTimer &bound = QDeadlineTimer(QDeadlineTimer::Forever));
    // Starts opening the server at `location` on a thread of its own, for a later OpenDatabase
    // on this thread; nothing for a file, on a thread other than the application's, or when a
    // connection to it is kept or under way already.
    void prepare(const StoreLocation &location);
    // Lets go of a store: a server's connection outside a transaction is kept for the next
    // OpenDatabase of its location on this thread (one per location); anything else is closed.
    void release(std::unique_ptr<Database> db);
    // Closes every kept connection, after waiting for those under way.
    void Close();

private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
};

// One engine per process, made on first use; its workspace 0 is the default workspace.
class DBEngine
{
public:
    static DBEngine &instance();
    Workspace &Workspaces(int index);

private:
    DBEngine() = default;
    Workspace m_default;
};

}  // namespace dao
