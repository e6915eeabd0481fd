#include "StationCheck.h"

#include "db/Database.h"
#include "db/StoreLocation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSslCertificate>

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <optional>

namespace StationCheck {

namespace {

Item ok(const QString &what, const QString &said)
{
    return {what, true, said, QString()};
}

Item failed(const QString &what, const QString &said, const QString &fix)
{
    return {what, false, said, fix};
}

// The connection string's keywords as libpq reads them (its own parser), with libpq's
// defaults and environment filled in.
std::map<QString, QString> connectionOptions(const QString &conninfo)
{
    std::map<QString, QString> options;
    char *error = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (error)
        PQfreemem(error);
    if (!parsed)
        return options;
    for (PQconninfoOption *o = parsed; o->keyword; ++o) {
        if (o->val)
            options[QString::fromUtf8(o->keyword)] = QString::fromUtf8(o->val);
    }
    PQconninfoFree(parsed);
    return options;
}

QString value(const std::map<QString, QString> &options, const char *key, const QString &fallback = QString())
{
    const auto it = options.find(QString::fromLatin1(key));
    return it == options.end() || it->second.isEmpty() ? fallback : it->second;
}

// The file's mode as Unix tells it (QFile's permissions are Qt's own flags).
QString unixMode(const QString &path)
{
    const QFileDevice::Permissions p = QFile::permissions(path);
    int mode = 0;
    const std::pair<QFileDevice::Permission, int> bits[]
        = {{QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
           {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
           {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01}};
    for (const auto &[flag, bit] : bits) {
        if (p & flag)
            mode |= bit;
    }
    return QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'));
}

// Why a store did not open, and how to mend it.
QString fixFor(const QString &message, const QString &passfile)
{
    if (message.contains(QLatin1String("password authentication failed"))
        || message.contains(QLatin1String("no password supplied")))
        return QStringLiteral("put the role's password in %1 as host:port:database:user:password, mode 0600 "
                              "(or name a service file with service=)")
            .arg(passfile);
    if (message.contains(QLatin1String("certificate")) || message.contains(QLatin1String("SSL")))
        return QStringLiteral("install the server's CA certificate (current, not expired) as "
                              "~/.postgresql/root.crt or name it with sslrootcert=, and reach the server by the "
                              "name its certificate holds");
    if (message.contains(QLatin1String("does not exist")))
        return QStringLiteral("name a database and role that exist on the server (dbname=, user=)");
    if (message.contains(QLatin1String("pg_hba.conf")))
        return QStringLiteral("let this station's address in, in the server's pg_hba.conf");
    if (message.contains(QLatin1String("timeout")) || message.contains(QLatin1String("refused"))
        || message.contains(QLatin1String("could not")) || message.contains(QLatin1String("translate host")))
        return QStringLiteral("check that the server runs and that host= and port= name it, reachable from this "
                              "station (firewall, listen_addresses)");
    return QStringLiteral("see the server's message above");
}

// Checks that the store holds the table with its columns. checkSchema() also refuses a store of
// another schema version: that is the version item's to say, with its own fix.
void checkTable(dao::Database &db)
{
    try {
        db.checkSchema();
    } catch (const dao::DaoError &error) {
        if (error.code() != dao::ErrVersion)
            throw;
    }
}

// The store's schema version against this program's; `upgradeFix` is how to bring an older one
// up to it.
Item versionItem(dao::Database &db, const QString &upgradeFix)
{
    dao::SchemaVersion version;
    try {
        version = db.schemaVersion();
    } catch (const dao::DaoError &error) {
        return failed("version", error.text(), QStringLiteral("see the store's message above"));
    }
    if (version.stored == version.current)
        return ok("version", QStringLiteral("schema version %1").arg(version.current));
    if (version.stored < version.current)
        return failed(
            "version",
            QStringLiteral("schema version %1, this program needs %2").arg(version.stored).arg(version.current),
            upgradeFix);
    return failed("version",
                  QStringLiteral("schema version %1, made by a newer release (this program knows up to %2)")
                      .arg(version.stored)
                      .arg(version.current),
                  QStringLiteral("install the release that made it"));
}

std::vector<Item> checkFile(const StoreLocation &location)
{
    std::vector<Item> items;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        items.push_back(failed("driver", "Qt's SQLite driver is not installed", "apt install libqt6sql6-sqlite"));
        return items;
    }
    items.push_back(ok("driver", "Qt's SQLite driver is installed"));
    const QFileInfo file(location.target);
    if (!file.exists()) {
        items.push_back(failed("file", QStringLiteral("no database file at %1").arg(location.target),
                               QStringLiteral("candidate-db init %1, or candidate-db configure FOLDER with the "
                                              "folder that holds it")
                                   .arg(file.absolutePath())));
        return items;
    }
    if (!file.isReadable() || !file.isWritable()) {
        items.push_back(
            failed("file",
                   QStringLiteral("%1 (mode %2) cannot be read and written by this user")
                       .arg(location.target, unixMode(location.target)),
                   QStringLiteral("make this user its owner (mode 0600), or a member of its group (mode 0660)")));
        return items;
    }
    items.push_back(ok("file", QStringLiteral("%1, mode %2").arg(location.target, unixMode(location.target))));
    try {
        dao::Database db(location);
        checkTable(db);
        items.push_back(ok("table", QStringLiteral("tblCandidate with its 24 columns")));
        items.push_back(
            versionItem(db, QStringLiteral("candidate-db upgrade %1").arg(QFileInfo(location.target).absolutePath())));
        const dao::StoreFacts facts = db.diagnose();
        items.push_back(facts.lookupIndexed ? ok("index", QStringLiteral("an index on ss_no"))
                                            : failed("index",
                                                     QStringLiteral("no index on ss_no: every look-up reads the whole "
                                                                    "file"),
                                                     facts.indexFix));
    } catch (const dao::DaoError &error) {
        items.push_back(failed("table", error.text(),
                               QStringLiteral("create the store anew with candidate-db init FOLDER (and import its "
                                              "rows), or restore it from a copy")));
    }
    return items;
}

std::vector<Item> checkServer(const StoreLocation &location)
{
    std::vector<Item> items;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        items.push_back(
            failed("driver", "Qt's PostgreSQL driver (QPSQL) is not installed", "apt install libqt6sql6-psql"));
        return items;
    }
    items.push_back(ok("driver", "Qt's PostgreSQL driver is installed"));
    const auto options = connectionOptions(location.target);
    const QString host = value(options, "host", value(options, "hostaddr", QStringLiteral("the local socket")));
    const QString port = value(options, "port", QStringLiteral("5432"));
    items.push_back(ok("server",
                       QStringLiteral("host %1, port %2, database %3, role %4")
                           .arg(host, port, value(options, "dbname", QStringLiteral("(the role's name)")),
                                value(options, "user", QStringLiteral("(this user's name)")))));

    // Where libpq looks for the password, and whether it will read the file at all.
    const QString passfile = value(options, "passfile",
                                   qEnvironmentVariableIsSet("PGPASSFILE") ? qEnvironmentVariable("PGPASSFILE")
                                                                           : QDir::home().filePath(".pgpass"));
    const QString service = value(options, "service");
    if (QFileInfo::exists(passfile)) {
        const QFileDevice::Permissions p = QFile::permissions(passfile);
        const bool open = p
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
               | QFileDevice::WriteOther | QFileDevice::ExeOther);
        if (open)
            items.push_back(failed("password",
                                   QStringLiteral("%1 has mode %2: libpq ignores a password file that others may "
                                                  "read")
                                       .arg(passfile, unixMode(passfile)),
                                   QStringLiteral("chmod 600 %1").arg(passfile)));
        else
            items.push_back(
                ok("password",
                   QStringLiteral("looked for in %1 (mode %2)%3")
                       .arg(passfile, unixMode(passfile),
                            service.isEmpty() ? QString() : QStringLiteral(" and the service ") + service)));
    } else {
        items.push_back(
            ok("password",
               QStringLiteral("no password file at %1%2: needed unless the server trusts "
                              "this station otherwise")
                   .arg(passfile, service.isEmpty() ? QString() : QStringLiteral(" (service %1)").arg(service))));
    }

    // TLS: the mode, and the root certificate a verifying mode reads.
    const QString sslmode = value(options, "sslmode", QStringLiteral("prefer"));
    if (sslmode == QLatin1String("verify-full") || sslmode == QLatin1String("verify-ca")) {
        const QString root = value(options, "sslrootcert", QDir::home().filePath(".postgresql/root.crt"));
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(root);
        if (certificates.isEmpty()) {
            items.push_back(failed("tls", QStringLiteral("sslmode=%1, but no certificate in %2").arg(sslmode, root),
                                   QStringLiteral("install the server's CA certificate as %1").arg(root)));
        } else {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            bool current = false;
            QDateTime until;
            for (const QSslCertificate &certificate : certificates) {
                until = std::max(until, certificate.expiryDate());
                current = current || (certificate.effectiveDate() <= now && now <= certificate.expiryDate());
            }
            if (current)
                items.push_back(ok("tls",
                                   QStringLiteral("sslmode=%1, root certificate %2, valid until %3")
                                       .arg(sslmode, root, until.toString(Qt::ISODate))));
            else
                items.push_back(failed("tls",
                                       QStringLiteral("sslmode=%1, root certificate %2 expired %3")
                                           .arg(sslmode, root, until.toString(Qt::ISODate)),
                                       QStringLiteral("install the server's current CA certificate as %1").arg(root)));
        }
    } else {
        items.push_back(ok("tls",
                           QStringLiteral("sslmode=%1: the server's identity is not verified (verify-full "
                                          "does)")
                               .arg(sslmode)));
    }

    std::unique_ptr<dao::Database> db;
    try {
        db = std::make_unique<dao::Database>(location);
    } catch (const dao::DaoError &error) {
        items.push_back(failed("connection", error.text(), fixFor(error.text(), passfile)));
        return items;
    }
    dao::StoreFacts facts;
    try {
        facts = db->diagnose();
    } catch (const dao::DaoError &error) {
        items.push_back(failed("connection", error.text(), fixFor(error.text(), passfile)));
        return items;
    }
    items.push_back(
        ok("connection",
           QStringLiteral("connected as %1%2")
               .arg(facts.role,
                    facts.tls.value_or(false) ? QStringLiteral(", over TLS") : QStringLiteral(", without TLS"))));
    try {
        checkTable(*db);
        items.push_back(ok("table", QStringLiteral("tblCandidate with its 24 columns")));
    } catch (const dao::DaoError &error) {
        items.push_back(
            failed("table", error.text(),
                   QStringLiteral("as the table's owner: candidate-db init --server CONNINFO --grant-station "
                                  "ROLE (a table that exists is left alone)")));
        return items;
    }
    items.push_back(versionItem(*db, QStringLiteral("as the table's owner: candidate-db upgrade --server CONNINFO")));
    if (facts.missingRights.isEmpty())
        items.push_back(ok("rights",
                           facts.stationFunctions ? QStringLiteral("this role may look up and save through the table "
                                                                   "owner's functions")
                                                  : QStringLiteral("this role may look up, add and remove rows")));
    else if (facts.stationFunctions)
        items.push_back(failed("rights",
                               QStringLiteral("this role may not execute %1").arg(facts.missingRights.join(", ")),
                               facts.rightsFix));
    else
        items.push_back(failed("rights",
                               QStringLiteral("this role lacks %1 on tblcandidate").arg(facts.missingRights.join(", ")),
                               facts.rightsFix));
    items.push_back(facts.lookupIndexed
                        ? ok("index", QStringLiteral("an index on (ss_no, row_order) serves each look-up"))
                        : failed("index",
                                 QStringLiteral("no index on (ss_no, row_order): a look-up depends on the "
                                                "planner's statistics and may read the whole table"),
                                 QStringLiteral("as the table's owner: ") + facts.indexFix));
    const bool analysed = facts.statisticsGathered.value_or(false);
    if (analysed || facts.lookupIndexed)
        items.push_back(
            ok("statistics",
               analysed ? QStringLiteral("gathered") : QStringLiteral("none yet; the index serves look-ups without")));
    else
        items.push_back(failed("statistics", QStringLiteral("none gathered"),
                               QStringLiteral("as the table's owner: ANALYZE tblcandidate")));
    return items;
}

}  // namespace

std::vector<Item> run(const StoreLocation &location)
{
    if (const auto refused = dao::checkLocation(location))
        return {failed("setting", *refused,
                       QStringLiteral("record a connection string without a password: candidate-db configure "
                                      "--server CONNINFO"))};
    std::vector<Item> items{ok("setting", location.isServer() ? QStringLiteral("a server") : location.target)};
    for (Item &item : location.isServer() ? checkServer(location) : checkFile(location))
        items.push_back(std::move(item));
    return items;
}

std::optional<QStringList> tryStore(const StoreLocation &location)
{
    for (const Item &item : run(location)) {
        // The statistics and the index slow a look-up down; they do not keep a station out.
        if (!item.passed && item.what != QLatin1String("index") && item.what != QLatin1String("statistics"))
            return QStringList{QStringLiteral("%1: %2").arg(item.what, item.said),
                               QStringLiteral("fix: %1").arg(item.fix)};
    }
    return std::nullopt;
}

}  // namespace StationCheck
