#pragma once

#include "db/StoreLocation.h"

#include <QSqlDatabase>
#include <QString>

// A connection of the test's own to a store, beside the store's: what a test runs to set a store
// up or look into it goes through here, never through the data-access layer's engines.
class RawSql
{
public:
    // The SQLite file, or the server the connection string names (as it stands: no station
    // defaults, no TLS added). Fatal when it cannot be opened.
    explicit RawSql(const StoreLocation &location);
    ~RawSql();
    RawSql(const RawSql &) = delete;
    RawSql &operator=(const RawSql &) = delete;

    QSqlDatabase connection() const;

private:
    QString m_name;
};
