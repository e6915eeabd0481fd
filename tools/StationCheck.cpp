/*
 * Checks a station's store, a SQLite file or a PostgreSQL server, and reports each finding as an
 * Item: what was checked, whether it passed, what was found and how to mend it. run() first
 * refuses a location the store rejects outright, then walks checkFile() or checkServer(). Each
 * walk is a fixed sequence that returns early wherever a failure leaves the later checks nothing
 * to go on. The server walk resolves libpq's options once and asks the store for its facts once
 * (diagnose), and draws the TLS, rights, credentials, index, hardening and statistics items from
 * those. tryStore() reduces the items to nothing, or to the first failure that keeps a station
 * out.
 */
#include "StationCheck.h"

#include "db/Database.h"
#include "db/ServerConnection.h"
#include "db/StoreLocation.h"
#include "record/RegistrationRule.h"
#include "validation/FormCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSslCertificate>

#include <memory>
#include <optional>

namespace StationCheck {

namespace {

// A passed item, its remaining fields left empty or false; tryStore never stops on a passed item.
Item ok(const QString &what, const QString &said)
{
    return {what, true, said, QString(), QString(), false};
}

// A failed item carrying its advice; it stops tryStore unless its kind is one tryStore passes over
// or it is later marked as asked.
Item failed(const QString &what, const QString &said, const QString &fix)
{
    return {what, false, said, fix, QString(), false};
}

QString value(const QHash<QString, QString> &options, const char *key, const QString &fallback = QString())
{
    // A missing option and an option set to the empty string both read as `fallback`:
    // value(options, "port", "5432") gives 5432 for port= as well as for no port at all.
    const QString found = options.value(QString::fromLatin1(key));
    return found.isEmpty() ? fallback : found;
}

// The file's mode as Unix tells it (QFile's permissions are Qt's own flags).
QString unixMode(const QString &path)
{
    // Each of Qt's nine permission flags that is set adds its octal bit to mode.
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
    // Printed in base 8, padded to three digits, behind a leading zero. E.g. owner read and write
    // plus group read give 0400|0200|040 = 0640, printed "0640"; no bits at all print "0000".
    return QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'));
}

// Shared by the NoPassword and Authentication causes and by SQLSTATE 28P01 in fixFor, so all three
// give the same advice.
QString passwordFix(const QString &passfile)
{
    return QStringLiteral("put the role's password in %1 as host:port:database:user:password, mode 0600 "
                          "(or name a service file with service=)")
        .arg(passfile);
}

// How to mend a server that could not be used, from what libpq found (never its words: they
// are translated).
QString fixFor(const dao::ServerFailure &failure, const QString &passfile)
{
    using Cause = dao::ServerFailure::Cause;
    // The cause decides the advice for every case but Server, which breaks out so that the
    // SQLSTATE below can judge it.
    switch (failure.cause) {
    case Cause::None:
        // None means that the second attempt, made only to learn why the first failed, connected
        // after all; hence the advice to run the check again.
        return QStringLiteral("it connected when tried again: the server may have been starting or busy; run "
                              "candidate-db check again");
    case Cause::Options:
        return QStringLiteral("mend the options of the connection string (or of its service file): libpq refuses "
                              "them");
    case Cause::NoAnswer:
        return QStringLiteral("check that the server runs and that host= and port= name it, reachable from this "
                              "station (firewall, listen_addresses)");
    case Cause::Tls:
        return QStringLiteral("install the server's CA certificate (current, not expired) as "
                              "~/.postgresql/root.crt or name it with sslrootcert=, reach the server by the name its "
                              "certificate holds, and see that the server has ssl = on");
    case Cause::NoPassword:
    case Cause::Authentication:
        return passwordFix(passfile);
    case Cause::Server:
        break;
    }
    // A server's refusal is judged by its SQLSTATE, one exact code at a time. A whole class is
    // then caught by its first two characters, and a state not listed is named in the advice so it
    // can be matched with the server's message.
    const QString &state = failure.state;
    if (state == QLatin1String("28P01"))
        return passwordFix(passfile);
    if (state == QLatin1String("3D000"))
        return QStringLiteral("name a database that exists on the server (dbname=)");
    if (state == QLatin1String("28000"))
        return QStringLiteral("name a role that exists on the server (user=), and let this station's address in for "
                              "it, in the server's pg_hba.conf");
    if (state == QLatin1String("42501"))
        return QStringLiteral("as the database's owner: GRANT CONNECT ON DATABASE to the role");
    if (state == QLatin1String("57P03") || state == QLatin1String("57P01") || state == QLatin1String("57P02"))
        return QStringLiteral("the server is starting, stopping or recovering: try again once it is up");
    // Any state starting with 53 gets this advice, whatever its last three characters.
    if (state.startsWith(QLatin1String("53")))
        return QStringLiteral("the server has no connection to spare for this role (max_connections, the role's "
                              "CONNECTION LIMIT): try again later, or raise the limit");
    // E.g. a state of 08006 passes every test above and yields "see the server's message above
    // (SQLSTATE 08006)".
    return QStringLiteral("see the server's message above (SQLSTATE %1)").arg(state);
}

// Checks that the store holds the table with its columns. checkSchema() also refuses a store of
// another schema version: that is the version item's to say, with its own fix.
void checkTable(dao::Database &db)
{
    // Only the version refusal is swallowed; any other DaoError reaches the caller's catch, which
    // turns it into a failed table item. Without this, an older store would read as a broken table
    // instead of as an upgrade to run.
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
    // A store that cannot report its version gives a failed item instead of throwing, so the
    // caller's later checks still run.
    dao::SchemaVersion version;
    try {
        version = db.schemaVersion();
    } catch (const dao::DaoError &error) {
        return failed("version", error.text(), QStringLiteral("see the store's message above"));
    }
    // There are three outcomes: equal passes; an older stored version fails with the caller's
    // upgrade command; a newer one fails with the advice to install the release that made it. E.g.
    // stored 3 against current 4 reads "schema version 3, this program needs 4".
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

// How many stored rows break the rule for a valid registration. They load all the same (an
// older release or another program let them in): a fault of the data, not of the station.
Item rowsItem(dao::Database &db, const QString &store)
{
    // rows counts every row the walk hands over, and invalid counts each row for which
    // RegistrationRule::faults finds anything. A row with several faults still counts once.
    qint64 rows = 0;
    qint64 invalid = 0;
    const QDate today = FormCheck::today();  // once: the clock's date reads the time zone's file
    db.forEachRow([&](const CandidateRow &row) {
        ++rows;
        invalid += RegistrationRule::faults(row, today).isEmpty() ? 0 : 1;
        return true;
    });
    // An empty store passes as well, reading "every one of 0 keeps the form's rule".
    if (invalid == 0)
        return ok("rows", QStringLiteral("every one of %1 keeps the form's rule").arg(rows));
    // E.g. 2 faulty rows among 150 read "2 of 150 break the form's rule". `store` is the caller's
    // store option (--folder FOLDER or --server CONNINFO), put into both suggested commands.
    return failed("rows",
                  QStringLiteral("%1 of %2 break the form's rule (they load, but the form refuses them as they "
                                 "stand)")
                      .arg(invalid)
                      .arg(rows),
                  QStringLiteral("candidate-db list --invalid %1 lists each fault; candidate-db set NUMBER COLUMN "
                                 "VALUE %1 corrects one")
                      .arg(store));
}

// Each stage needs the one before it. Missing driver, missing file, a file this user cannot both
// read and write, or a file or folder that other users may reach each end the list at once.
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
    // Reading and writing are both needed: a file this user may only read fails here too.
    if (!file.isReadable() || !file.isWritable()) {
        items.push_back(
            failed("file",
                   QStringLiteral("%1 (mode %2) cannot be read and written by this user")
                       .arg(location.target, unixMode(location.target)),
                   QStringLiteral("make this user its owner (mode 0600), or a member of its group (mode 0660)")));
        return items;
    }
    // Whoever may read the file reads every trainee's record; whoever may write it, or create
    // files in its folder (a journal SQLite would replay), changes them.
    const QFileDevice::Permissions mode = QFile::permissions(location.target);
    // Only the bits for other users count here; group access is allowed, which the suggested mode
    // 660 relies on. The text says "read and change" when others may write, and "read" when they
    // may only read.
    if (mode & (QFileDevice::ReadOther | QFileDevice::WriteOther)) {
        items.push_back(failed(
            "file",
            QStringLiteral("%1 has mode %2: every user of this computer may %3 it")
                .arg(location.target, unixMode(location.target),
                     mode & QFileDevice::WriteOther ? QStringLiteral("read and change") : QStringLiteral("read")),
            QStringLiteral("chmod 600 %1 (or 660, with the group of the station's users)").arg(location.target)));
        return items;
    }
    const QString folder = file.absolutePath();
    // Only others' write on the folder fails; its read bits do not.
    if (QFile::permissions(folder) & QFileDevice::WriteOther) {
        items.push_back(
            failed("folder",
                   QStringLiteral("%1 has mode %2: every user of this computer may put files beside the "
                                  "database, or replace it")
                       .arg(folder, unixMode(folder)),
                   QStringLiteral("chmod o-w %1, or move the database to a folder of its own").arg(folder)));
        return items;
    }
    items.push_back(ok("file", QStringLiteral("%1, mode %2").arg(location.target, unixMode(location.target))));
    // Opening the store, the table check, diagnose() and the row walk share one catch. A DaoError
    // from any of them becomes a failed table item and ends the list; versionItem catches its own.
    try {
        dao::Database db(location);
        checkTable(db);
        // Reached only when checkTable returned: the table checks out, or only its version
        // differs, which the version item says next.
        items.push_back(ok("table", QStringLiteral("tblCandidate with its 24 columns")));
        items.push_back(
            versionItem(db, QStringLiteral("candidate-db upgrade %1").arg(QFileInfo(location.target).absolutePath())));
        // Of the store's facts, a file store uses only whether the look-up column is indexed, and
        // the advice for when it is not.
        const dao::StoreFacts facts = db.diagnose();
        items.push_back(facts.lookupIndexed ? ok("index", QStringLiteral("an index on ss_no"))
                                            : failed("index",
                                                     QStringLiteral("no index on ss_no: every look-up reads the whole "
                                                                    "file"),
                                                     facts.indexFix));
        items.push_back(rowsItem(db, QStringLiteral("--folder %1").arg(QFileInfo(location.target).absolutePath())));
    } catch (const dao::DaoError &error) {
        items.push_back(failed("table", error.text(),
                               QStringLiteral("create the store anew with candidate-db init FOLDER (and import its "
                                              "rows), or restore it from a copy")));
    }
    return items;
}

// The host libpq reaches, as its options in effect name it.
QString reachedHost(const QHash<QString, QString> &options)
{
    // hostaddr alone gives the address. A host starting with '/' or '@' is taken as a local
    // socket. A named host shows its hostaddr beside it when one is set. E.g. host=/tmp reads "the
    // local socket in /tmp"; neither host nor hostaddr reads "the local socket".
    const QString host = value(options, "host");
    const QString address = value(options, "hostaddr");
    if (host.isEmpty())
        return address.isEmpty() ? QStringLiteral("the local socket") : address;
    if (host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')))
        return QStringLiteral("the local socket in %1").arg(host);
    return address.isEmpty() ? host : QStringLiteral("%1 (address %2)").arg(host, address);
}

QString sslModeFrom(dao::SslModeSource source)
{
    // Says where the sslmode in effect came from, for the tls item's text; a value outside these
    // cases gives an empty string.
    switch (source) {
    case dao::SslModeSource::Default:
        return QStringLiteral("libpq's default");
    case dao::SslModeSource::Station:
        return QStringLiteral("the default for a host on the network");
    case dao::SslModeSource::String:
        return QStringLiteral("written in the connection string");
    case dao::SslModeSource::ServiceFile:
        return QStringLiteral("written in the service file");
    case dao::SslModeSource::Environment:
        return QStringLiteral("from PGSSLMODE");
    }
    return QString();
}

// TLS as the connection will use it: the mode, where it was written, the host it reaches, and the
// root certificate a verifying mode reads. A mode that lets a stand-in server collect the
// password fails for a host on the network.
Item tlsItem(const dao::ServerConnection &connection)
{
    const QHash<QString, QString> &options = connection.options;
    const QString mode = value(options, "sslmode");
    const QString used
        = QStringLiteral("sslmode=%1 (%2) to %3").arg(mode, sslModeFrom(connection.sslModeFrom), reachedHost(options));
    // A verifying mode passes only with a root certificate file that yields at least one
    // certificate valid at this moment. An empty or unreadable file fails before any date is
    // looked at.
    if (mode == QLatin1String("verify-full") || mode == QLatin1String("verify-ca")) {
        const QString root = value(options, "sslrootcert", QDir::home().filePath(".postgresql/root.crt"));
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(root);
        if (certificates.isEmpty())
            return failed("tls", QStringLiteral("%1, but no certificate in %2").arg(used, root),
                          QStringLiteral("install the server's CA certificate as %1").arg(root));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        bool current = false;
        QDateTime until;
        // One certificate valid now is enough. `until` is the latest expiry of all of them and is
        // what the text shows. E.g. a file holding one expired and one current certificate passes,
        // showing the later end date.
        for (const QSslCertificate &certificate : certificates) {
            until = std::max(until, certificate.expiryDate());
            current = current || (certificate.effectiveDate() <= now && now <= certificate.expiryDate());
        }
        // Also fails when the only certificates are not yet in force; the date shown is still the
        // latest expiry.
        if (!current)
            return failed(
                "tls",
                QStringLiteral("%1, root certificate %2 expired %3").arg(used, root, until.toString(Qt::ISODate)),
                QStringLiteral("install the server's current CA certificate as %1").arg(root));
        Item item = ok(
            "tls",
            QStringLiteral("%1, root certificate %2, valid until %3").arg(used, root, until.toString(Qt::ISODate)));
        // verify-ca passes, but for a host on the network a warning goes with it; for a server on
        // this machine no name check is asked for.
        if (mode == QLatin1String("verify-ca") && connection.network)
            item.warning = QStringLiteral("the server's name is not checked: a server with any certificate from "
                                          "that root can pretend to be the centre's (verify-full checks it)");
        return item;
    }
    // Any mode that does not verify fails, but only for a host on the network. The advice points
    // to where the mode was written: the service file, or PGSSLMODE, which must also be unset.
    if (connection.network) {
        Item weak = failed(
            "tls",
            QStringLiteral("%1: the server's identity is not verified, so a stand-in can collect the "
                           "registrations and the station's password")
                .arg(used),
            QStringLiteral("leave sslmode out (verify-full is then used) or write sslmode=verify-full, in "
                           "the connection string%1")
                .arg(connection.sslModeFrom == dao::SslModeSource::ServiceFile ? QStringLiteral(" or the service file")
                         : connection.sslModeFrom == dao::SslModeSource::Environment
                         ? QStringLiteral(" (and unset PGSSLMODE)")
                         : QString()));
        // Written out, so obeyed: configure records it (with a warning).
        weak.asked = true;
        return weak;
    }
    // A server on this machine passes whatever its mode, even when TLS is off.
    return ok("tls", QStringLiteral("%1: a server on this machine, not reached over a network").arg(used));
}

// Credentials that do more than a station's: whoever uses a station's account can read its
// ~/.pgpass.
std::optional<Item> credentialsItem(const dao::StoreFacts &facts)
{
    // Either fact left unknown by diagnose() gives no item at all.
    if (!facts.ownsTable || !facts.readsTable)
        return std::nullopt;
    // A role that neither owns nor reads the table passes without a warning. Owning or reading the
    // table also passes, so tryStore is not stopped, but the warning below goes with it.
    if (!*facts.ownsTable && !*facts.readsTable)
        return ok("credentials",
                  QStringLiteral("a station's: the role %1 neither owns nor reads tblcandidate").arg(facts.role));
    // Owning is named before reading: a role that does both is reported as the owner.
    Item item = ok("credentials",
                   *facts.ownsTable
                       ? QStringLiteral("the role %1 owns tblcandidate (or acts as its owner, %2)")
                             .arg(facts.role, facts.tableOwner)
                       : QStringLiteral("the role %1 may read tblcandidate, as the officer does").arg(facts.role));
    item.warning = QStringLiteral("whoever uses this account can read these credentials in ~/.pgpass and do all "
                                  "that the role may: a station should log in as a role of its own with a "
                                  "station's rights only (candidate-db station add NAME), keeping the owner's and "
                                  "the officer's passwords off the stations");
    return item;
}

std::vector<Item> checkServer(const StoreLocation &location)
{
    std::vector<Item> items;
    // Without the driver nothing else can be tried.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        items.push_back(
            failed("driver", "Qt's PostgreSQL driver (QPSQL) is not installed", "apt install libqt6sql6-psql"));
        return items;
    }
    items.push_back(ok("driver", "Qt's PostgreSQL driver is installed"));
    // What libpq will use: the string, the service file, the environment and its defaults.
    const auto connection = dao::serverConnection(location.target);
    // An empty result means libpq refused the options, so no host, password file or TLS setting
    // can be judged.
    if (!connection) {
        items.push_back(failed("server",
                               QStringLiteral("libpq refuses the options of the connection string or of its "
                                              "service file"),
                               QStringLiteral("mend them (libpq's keywords and values; a service= that the service "
                                              "file holds), then candidate-db configure --server CONNINFO")));
        return items;
    }
    const QHash<QString, QString> &options = connection->options;
    const QString service = value(options, "service");
    // Options left unset are shown as libpq's defaults in words: port 5432, the role's name as the
    // database, this user's name as the role.
    items.push_back(ok("server",
                       QStringLiteral("host %1, port %2, database %3, role %4%5")
                           .arg(reachedHost(options), value(options, "port", QStringLiteral("5432")),
                                value(options, "dbname", QStringLiteral("(the role's name)")),
                                value(options, "user", QStringLiteral("(this user's name)")),
                                service.isEmpty() ? QString() : QStringLiteral(" (service %1)").arg(service))));

    // Where libpq looks for the password, and whether it will read the file at all.
    const QString passfile = value(options, "passfile",
                                   qEnvironmentVariableIsSet("PGPASSFILE") ? qEnvironmentVariable("PGPASSFILE")
                                                                           : QDir::home().filePath(".pgpass"));
    // The password file is the passfile= option if set, else PGPASSFILE when that variable is set,
    // else ~/.pgpass.
    if (QFileInfo::exists(passfile)) {
        const QFileDevice::Permissions p = QFile::permissions(passfile);
        // Any bit for the group or for others, execute included, counts as open.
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
        // A missing password file passes: the server may let the station in without one.
        items.push_back(
            ok("password",
               QStringLiteral("no password file at %1%2: needed unless the server trusts "
                              "this station otherwise")
                   .arg(passfile, service.isEmpty() ? QString() : QStringLiteral(" (service %1)").arg(service))));
    }

    // The TLS item is made before any connection is tried, so it shows even when connecting fails.
    items.push_back(tlsItem(*connection));

    // Held by pointer so that the store can be opened inside the try and used after it.
    std::unique_ptr<dao::Database> db;
    try {
        db = std::make_unique<dao::Database>(location);
    } catch (const dao::DaoError &error) {
        // Tried once more, for libpq's own account of why.
        items.push_back(failed("connection", error.text(), fixFor(dao::serverFailure(location.target), passfile)));
        return items;
    }
    dao::StoreFacts facts;
    // diagnose() is asked once; the connection, rights, credentials, index, hardening, rows and
    // statistics items below read these facts.
    try {
        facts = db->diagnose();
    } catch (const dao::DaoError &error) {
        items.push_back(failed("connection", error.text(), QStringLiteral("see the server's message above")));
        return items;
    }
    // TLS that diagnose() could not confirm is reported as without TLS.
    items.push_back(
        ok("connection",
           QStringLiteral("connected as %1%2")
               .arg(facts.role,
                    facts.tls.value_or(false) ? QStringLiteral(", over TLS") : QStringLiteral(", without TLS"))));
    // A failed table check ends the list, so the version, rights and later items are given only
    // for a table that checks out.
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
    // The advice for an older schema names the table's owner, since the connected role may be a
    // station's.
    items.push_back(versionItem(*db, QStringLiteral("as the table's owner: candidate-db upgrade --server CONNINFO")));
    // missingRights is tested first. With nothing missing, the kind of role picks the text: owner,
    // officer, or a station through the owner's functions or on the rows. With something missing,
    // the officer's wording comes first, then the functions', then the table rights'.
    if (facts.missingRights.isEmpty() && facts.rightsOf == dao::StoreFacts::Rights::Owner)
        items.push_back(ok("rights", QStringLiteral("this role acts as the table's owner and may do everything")));
    else if (facts.missingRights.isEmpty() && facts.rightsOf == dao::StoreFacts::Rights::Officer)
        items.push_back(ok("rights",
                           QStringLiteral("this role may do the officer's work: read, import and erase "
                                          "registrations, read the trail")));
    else if (facts.missingRights.isEmpty())
        items.push_back(ok("rights",
                           facts.stationFunctions ? QStringLiteral("this role may look up and save through the table "
                                                                   "owner's functions")
                                                  : QStringLiteral("this role may look up, add and remove rows")));
    else if (facts.rightsOf == dao::StoreFacts::Rights::Officer)
        items.push_back(failed("rights",
                               QStringLiteral("this role may read tblcandidate, as the officer does, but lacks %1")
                                   .arg(facts.missingRights.join(", ")),
                               facts.rightsFix));
    else if (facts.stationFunctions)
        items.push_back(failed("rights",
                               QStringLiteral("this role may not execute %1").arg(facts.missingRights.join(", ")),
                               facts.rightsFix));
    else
        items.push_back(failed("rights",
                               QStringLiteral("this role lacks %1 on tblcandidate").arg(facts.missingRights.join(", ")),
                               facts.rightsFix));
    // Added only when both facts about the table are known.
    if (auto credentials = credentialsItem(facts))
        items.push_back(std::move(*credentials));
    // A missing index fails but never keeps a station out: tryStore passes over index items.
    items.push_back(facts.lookupIndexed
                        ? ok("index", QStringLiteral("an index on (ss_no, row_order) serves each look-up"))
                        : failed("index",
                                 QStringLiteral("no index on (ss_no, row_order): a look-up depends on the "
                                                "planner's statistics and may read the whole table"),
                                 QStringLiteral("as the table's owner: ") + facts.indexFix));
    // The statement count sets the plural: one reads "1 statement to run", three read "3
    // statements to run". The statements are joined with spaces for a superuser to run.
    if (facts.superuserStatements.isEmpty())
        items.push_back(ok("hardening",
                           QStringLiteral("no role but the owner may take advisory locks, make temporary "
                                          "tables or create objects in the store's schema")));
    else
        items.push_back(
            failed("hardening",
                   QStringLiteral("every role may still do what a station could misuse against the "
                                  "others (%1 statement%2 to run)")
                       .arg(facts.superuserStatements.size())
                       .arg(facts.superuserStatements.size() == 1 ? QString() : QStringLiteral("s")),
                   QStringLiteral("a superuser runs: ") + facts.superuserStatements.join(QLatin1Char(' '))));
    // The rows are read where the role may read them (the officer, the owner), never a station.
    if (facts.readsTable.value_or(false) || facts.ownsTable.value_or(false))
        items.push_back(rowsItem(*db, QStringLiteral("--server CONNINFO")));
    // Unknown statistics count as not gathered. Statistics pass when gathered, or when the index
    // serves look-ups without them; only with neither do they fail.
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

// A refused location yields that single failed item. Otherwise "setting" comes first, showing "a
// server" or the file's path, followed by the store's own items in their order.
std::vector<Item> run(const StoreLocation &location)
{
    if (const auto refused = dao::checkLocation(location))
        return {failed("setting", *refused,
                       QStringLiteral("record a connection string without a password: candidate-db configure "
                                      "--server CONNINFO"))};
    std::vector<Item> items{ok("setting", location.isServer() ? QStringLiteral("a server") : location.target)};
    // The temporary vector from checkServer or checkFile lives for the whole loop, so its items
    // can be moved out.
    for (Item &item : location.isServer() ? checkServer(location) : checkFile(location))
        items.push_back(std::move(item));
    return items;
}

std::optional<QStringList> tryStore(const StoreLocation &location)
{
    // Returns the first failure that is not marked as asked and not of the four tolerated kinds,
    // as two lines: "what: said" and "fix: advice". Warnings on passed items never stop it. E.g. a
    // file of mode 0644 gives its "file" item with "fix: chmod 600 …".
    for (const Item &item : run(location)) {
        // The statistics and the index slow a look-up down, the hardening is the server's, and
        // rows that break the rule still load: none keeps a station out.
        if (!item.passed && !item.asked && item.what != QLatin1String("index")
            && item.what != QLatin1String("statistics") && item.what != QLatin1String("hardening")
            && item.what != QLatin1String("rows"))
            return QStringList{QStringLiteral("%1: %2").arg(item.what, item.said),
                               QStringLiteral("fix: %1").arg(item.fix)};
    }
    // No item keeps the station out, though tolerated failures and warnings may remain.
    return std::nullopt;
}

}  // namespace StationCheck
