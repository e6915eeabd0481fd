#pragma once

#ifndef PRJDARO_DB_LAYER
#error "the engines are the data-access layer's own: use db/Database.h"
#endif

#include "db/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <memory>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace dao {

// How long libpq may still run its own start-up once a connect or a call is begun (resolving a
// name, readying GSS or TLS, sending) before it waits for the server: a thread that can be left
// behind by an ending application may be left only once that is done.
inline constexpr std::chrono::milliseconds kLibpqStartUp{250};

// One statement run on a server connection through libpq's extended protocol (PQexecParams):
// its values travel as parameters, never as part of the statement's text, so that no trainee's
// value shows in pg_stat_activity, in the server's log or in any statement text. Qt's driver
// would send `EXECUTE name (values)` as text.
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(PGresult *result);
    ~PgResult();
    PgResult(PgResult &&other) noexcept;
    PgResult &operator=(PgResult &&other) noexcept;
    PgResult(const PgResult &) = delete;
    PgResult &operator=(const PgResult &) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    // A value's UTF-8 bytes (text format); a null view for NULL.
    QByteArrayView bytes(int row, int column) const;
    // A value as a text (every character kept, a leading U+FEFF too), or a null QString.
    QVariant text(int row, int column) const;
    // The count of rows an INSERT, UPDATE or DELETE changed.
    int changed() const;

private:
    PGresult *m_result = nullptr;
};

// Runs `sql` on `connection` with `params` bound to its places, written `?` (in order) or `$n`.
// A value is bound as its text (UTF-8), a null QVariant as NULL; a boolean as t or f. Throws
// DaoError: the server's SQLSTATE mapped by `codeOf`, may pass by `transientOf`; a connection
// the server or the network ended is ErrConnectionLost and may pass, found by libpq's status,
// never by a message's words.
PgResult pgCall(PGconn *connection, const QString &sql, const QVariantList &params, int (*codeOf)(const QString &),
                bool (*transientOf)(const QString &));

// `sql` with each `?` outside a quoted text or name replaced by $1, $2, ...
QByteArray dollarPlaces(const QString &sql);

}  // namespace dao
