#include "support/TestSupport.h"
#include "officer/StoreFiles.h"

#include "platform/Settings.h"
#include "support/TestServer.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace {

int nextConnection = 0;

}  // namespace

TempStation::TempStation(bool createDatabase)
{
    Q_ASSERT(m_dir.isValid());
    if (createDatabase)
        StoreFiles::createDatabase(m_dir.path(), {});
    Settings::setDatabaseFolder(m_dir.path());
    Settings::setDatabaseServer(QString());
    m_connection = QStringLiteral("test-station-%1").arg(nextConnection++);
}

TempStation::TempStation(StoreLocation::Engine engine) : TempStation(engine == StoreLocation::Engine::SQLite)
{
    m_engine = engine;
    if (engine == StoreLocation::Engine::PostgreSQL) {
        m_conninfo = TestServer::shared().createCandidateDatabase();
        Settings::setDatabaseServer(m_conninfo);
    }
}

StoreLocation TempStation::location() const
{
    return m_engine == StoreLocation::Engine::PostgreSQL ? StoreLocation::server(m_conninfo)
                                                         : StoreLocation::file(databasePath());
}

QList<std::pair<const char *, StoreLocation::Engine>> engines()
{
    return {{"SQLite", StoreLocation::Engine::SQLite}, {"server", StoreLocation::Engine::PostgreSQL}};
}

void TempStation::disconnect()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.isValid())
        db.close();
}

TempStation::~TempStation()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString TempStation::databasePath() const
{
    return m_dir.filePath(QStringLiteral("dbLocal.mdb"));
}

static QSqlDatabase connectionFor(const QString &name, const StoreLocation &location)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid()) {
        if (location.isServer()) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setConnectOptions(location.target);
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(location.target);
        }
    }
    if (!db.isOpen() && !db.open())
        qFatal("cannot open %s: %s", qPrintable(location.target), qPrintable(db.lastError().text()));
    return db;
}

void TempStation::execute(const QString &sql) const
{
    QSqlQuery query(connectionFor(m_connection, location()));
    if (!query.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
}

void TempStation::insertRow(const QMap<QString, QVariant> &values)
{
    QStringList names;
    QStringList marks;
    QVariantList binds;
    for (const QString &column : CandidateSchema::columns()) {
        names << column;
        marks << QStringLiteral("?");
        binds << values.value(column, QStringLiteral(""));
    }
    QSqlQuery query(connectionFor(m_connection, location()));
    query.prepare(QStringLiteral("INSERT INTO tblCandidate (%1) VALUES (%2)")
                      .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant &value : binds)
        query.addBindValue(value);
    if (!query.exec())
        qFatal("insert: %s", qPrintable(query.lastError().text()));
}

QList<QMap<QString, QVariant>> TempStation::rows(const QString &number) const
{
    QSqlQuery query(connectionFor(m_connection, location()));
    const QString order
        = m_engine == StoreLocation::Engine::PostgreSQL ? QStringLiteral("row_order") : QStringLiteral("rowid");
    query.prepare(QStringLiteral("SELECT * FROM tblCandidate WHERE ss_no = ? ORDER BY %1").arg(order));
    query.addBindValue(number);
    if (!query.exec())
        qFatal("select: %s", qPrintable(query.lastError().text()));
    QList<QMap<QString, QVariant>> result;
    while (query.next()) {
        QMap<QString, QVariant> row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            if (record.fieldName(i) != QLatin1String("row_order"))
                row.insert(record.fieldName(i), record.value(i));
        }
        result << row;
    }
    return result;
}

int TempStation::rowCount() const
{
    QSqlQuery query(connectionFor(m_connection, location()));
    if (!query.exec(QStringLiteral("SELECT count(*) FROM tblCandidate")) || !query.next())
        qFatal("count: %s", qPrintable(query.lastError().text()));
    return query.value(0).toInt();
}

QByteArray TempStation::fileBytes() const
{
    QFile file(databasePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QVariant> sampleRow(const QString &number, const QString &first, const QString &last)
{
    return {
        {QStringLiteral("ss_no"), number},
        {QStringLiteral("first_name"), first},
        {QStringLiteral("last_name"), last},
        {QStringLiteral("birth_date"), QStringLiteral("01/05/1964")},
        {QStringLiteral("sex"), QStringLiteral("F")},
        {QStringLiteral("h_addr1"), QStringLiteral("1 Main Street")},
        {QStringLiteral("h_city"), QStringLiteral("Springfield")},
        {QStringLiteral("h_st"), QStringLiteral("VA")},
        {QStringLiteral("h_zip"), QStringLiteral("22150-####")},
        {QStringLiteral("h_phone"), QStringLiteral("703 555-0100")},
        {QStringLiteral("f_phone"), QStringLiteral("### ###-####")},
        {QStringLiteral("o_phone"), QStringLiteral("### ###-####")},
        {QStringLiteral("race"), QStringLiteral("0")},
        {QStringLiteral("o_zip"), QStringLiteral("#####-####")},
        {QStringLiteral("cur_pos"), QStringLiteral("000")},
        {QStringLiteral("juris"), QStringLiteral("0")},
        {QStringLiteral("ty_org"), QStringLiteral("0")},
        {QStringLiteral("stat"), QStringLiteral("0")},
    };
}
