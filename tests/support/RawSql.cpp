/*
 * Opens a named Qt SQL connection for each instance, using PostgreSQL for a server location and
 * SQLite otherwise, and removes it again on destruction.
 */
#include "support/RawSql.h"

#include <QAtomicInt>
#include <QSqlError>

RawSql::RawSql(const StoreLocation &location)
{
    static QAtomicInt counter;
    // The counter gives each instance its own connection name (rawSql-0, rawSql-1, ...), so
    // several can be open at once.
    m_name = QStringLiteral("rawSql-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db
        = QSqlDatabase::addDatabase(location.isServer() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
    if (location.isServer())
        db.setConnectOptions(location.target);
    else
        db.setDatabaseName(location.target);
    if (!db.open())
        qFatal("cannot open %s: %s", qPrintable(location.describe()), qPrintable(db.lastError().text()));
}

RawSql::~RawSql()
{
    {
        // The handle lives in an inner scope so it is released before removeDatabase runs.
        QSqlDatabase db = connection();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase RawSql::connection() const
{
    return QSqlDatabase::database(m_name, false);
}
