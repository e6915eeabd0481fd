#pragma once

#include <QString>

#include <stdexcept>

namespace dao {

// Every failure of the layer: a code and a text, whether trying again later may succeed, and
// the engine's own code (the server's SQLSTATE, SQLite's result code) when it gave one. The
// text is kept as a QString: what() holds it as UTF-8, for code that knows only the standard
// exception.
class DaoError : public std::runtime_error
{
public:
    DaoError(int code, const QString &text, bool transient = false, const QString &nativeCode = QString());
    int code() const { return m_code; }
    QString text() const { return m_text; }
    // A fault that may pass: the server unreachable or restarting, a failover, a lock or
    // statement timeout, a wait cut by the bound, a full disk. Refused rights, a read-only file or
    // a broken table are not.
    bool transient() const { return m_transient; }
    QString nativeCode() const { return m_nativeCode; }
    // The same failure with `context` put before its text ("cannot create X: ..."), every
    // other part kept.
    DaoError within(const QString &context) const;

private:
    int m_code;
    QString m_text;
    bool m_transient;
    QString m_nativeCode;
};

// Error codes of the layer. Each engine maps its own failures to them (SQLite result codes,
// the server's SQLSTATE).
enum ErrorCode {
    ErrOpen = 3044,  // the store cannot be opened (file, server, login, database)
    ErrNotDatabase = 3343,  // the file is not a database of ours
    ErrNoTable = 3078,  // the table does not exist
    ErrNoCurrentRow = 3021,  // no current row
    ErrUnknownField = 3265,  // no such column
    ErrRefused = 3075,  // a text, value or setting that the layer does not accept
    ErrLocked = 3260,  // another station holds the store beyond the busy timeout
    ErrWrite = 3027,  // the store cannot be written (read-only file, full disk, no right, a standby)
    ErrQuery = 3000,  // any other failure of the engine
    ErrConnectionLost = 3151,  // the server went away (restarted, failed over, network)
    ErrVersion = 3050,
    ErrLimited = 3261,  // the station's look-ups are over its limit for now: a pause, not an end  // the store's schema
                        // is older or newer than this program's
};

}  // namespace dao
