// candidate-db station: a centre's stations on a server, each with a login role of its own.

#include "Commands.h"

#include "Errors.h"
#include "ServerOption.h"
#include "StoreArgument.h"
#include "Terminal.h"
#include "db/Database.h"

#include <QHash>

#include <libpq-fe.h>

#include <cstdio>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

// --connection-limit is read for every verb, but only add uses it.
const QString kName = QStringLiteral("station");
const QString kConnections = QStringLiteral("connection-limit");
const QString kFound = QStringLiteral("found");
const QString kNotFound = QStringLiteral("not-found");

// A station keeps one connection while its host runs and opens the next one ahead; the
// officer's tool run at the station may want a third.
constexpr int kDefaultConnections = 3;

// The connection string a station's setting holds: the owner's, with the station's role as its
// user (the owner's password file entry is not the station's).
QString stationSetting(const QString &ownerConninfo, const QString &station)
{
    // Parses the owner's string with libpq and keeps every set keyword except user, password and
    // passfile, then appends user=STATION. The pairs come out in libpq's keyword order, not the
    // order written. If the parse fails, only "user=STATION" is returned.
    QString setting;
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(ownerConninfo.toUtf8().constData(), &error);
    // The parse error text is freed without being reported; a failed parse shows only as a null
    // options.
    PQfreemem(error);
    if (options) {
        QStringList pairs;
        for (const PQconninfoOption *option = options; option->keyword; ++option) {
            const QString keyword = QString::fromUtf8(option->keyword);
            if (!option->val || keyword == QLatin1String("user") || keyword == QLatin1String("password")
                || keyword == QLatin1String("passfile"))
                continue;
            QString value = QString::fromUtf8(option->val);
            // Backslashes are doubled before quotes are escaped, so the added backslashes are not
            // doubled again: a'b becomes a\'b.
            value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
            pairs << keyword + QLatin1Char('=')
                    + (value.contains(QLatin1Char(' ')) || value.isEmpty()
                           ? QLatin1Char('\'') + value + QLatin1Char('\'')
                           : value);
        }
        PQconninfoFree(options);
        setting = pairs.join(QLatin1Char(' '));
    }
    return (setting.isEmpty() ? QString() : setting + QLatin1Char(' ')) + QStringLiteral("user=") + station;
}

// The fields of a ~/.pgpass line for the setting: host, port and database as libpq reads them,
// "*" where it does not name one.
QString passwordLine(const QString &setting, const QString &station, const QString &password)
{
    // Parses the setting as libpq reads it and keeps each keyword that has a value; a failed parse
    // leaves every field as "*".
    QHash<QString, QString> given;
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(setting.toUtf8().constData(), &error);
    PQfreemem(error);
    if (options) {
        for (const PQconninfoOption *option = options; option->keyword; ++option) {
            if (option->val)
                given.insert(QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
        }
        PQconninfoFree(options);
    }
    const auto field = [](QString value) {
        // Backslashes are escaped before colons, so the colon's escape is not doubled: a host
        // "a:b" becomes "a\:b".
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char(':'), QLatin1String("\\:"));
        // An empty field becomes "*", which ~/.pgpass matches against any value. With host db, no
        // port and dbname cand, the line is db:*:cand:STATION:PASSWORD.
        return value.isEmpty() ? QStringLiteral("*") : value;
    };
    return QStringList{field(given.value(QStringLiteral("host"))), field(given.value(QStringLiteral("port"))),
                       field(given.value(QStringLiteral("dbname"))), field(station), field(password)}
        .join(QLatin1Char(':'));
}

// The role's name, connection limit and password come back from addStation. This is the only place
// the password is printed.
int add(dao::Database &db, const QString &conninfo, const QString &name, int connections)
{
    const dao::StationAccount account = db.addStation(name, connections);
    const QString setting = stationSetting(conninfo, account.name);
    print(stdout,
          QStringLiteral("station %1 added: a member of candidate_station, at most %2 connections")
              .arg(printable(account.name))
              .arg(account.connectionLimit));
    print(stdout, QStringLiteral("its setting, in the station's account:"));
    print(stdout, QStringLiteral("  candidate-db configure --server \"%1\"").arg(printable(setting)));
    print(stdout, QStringLiteral("its line of ~/.pgpass (mode 0600) in that account, shown this once:"));
    print(stdout, QStringLiteral("  %1").arg(printable(passwordLine(setting, account.name, account.password))));
    return Exit::kDone;
}

int list(dao::Database &db)
{
    // The budget shared by every station is printed first, then one line for each station.
    const dao::LookupBudget every = db.lookupBudget();
    print(stdout,
          QStringLiteral("every station: at most %1 registered and %2 unregistered numbers looked up a minute")
              .arg(every.foundPerMinute)
              .arg(every.notFoundPerMinute));
    for (const dao::StationInfo &station : db.stations()) {
        const QString budget = station.budget ? QStringLiteral(", its own limit %1 and %2 a minute")
                                                    .arg(station.budget->foundPerMinute)
                                                    .arg(station.budget->notFoundPerMinute)
                                              : QString();
        print(stdout,
              QStringLiteral("%1: %2%3")
                  .arg(printable(station.name),
                       station.connectionLimit < 0
                           ? QStringLiteral("no connection limit")
                           : QStringLiteral("at most %1 connections").arg(station.connectionLimit),
                       budget));
    }
    return Exit::kDone;
}

int run(const QCommandLineParser &options, const QStringList &args)
{
    // The verb and its NAME are checked before any store is opened, so usage faults never reach
    // the server.
    const QString verb = args.value(0);
    const QStringList rest = args.mid(1);
    if (verb == QLatin1String("add") || verb == QLatin1String("remove")) {
        if (rest.size() != 1)
            return Errors::usage(kName, QStringLiteral("%1 takes the station's NAME").arg(verb));
    } else if (verb == QLatin1String("list")) {
        if (!rest.isEmpty())
            return Errors::usage(kName, QStringLiteral("list takes no NAME"));
    } else if (verb == QLatin1String("limit")) {
        // limit without a NAME passes an empty name below, which the output reports as applying to
        // every station.
        if (rest.size() > 1)
            return Errors::usage(kName, QStringLiteral("limit takes at most one NAME"));
        if (!options.isSet(kFound) || !options.isSet(kNotFound))
            return Errors::usage(kName, QStringLiteral("limit needs --found N and --not-found N"));
    } else {
        return Errors::usage(kName, QStringLiteral("say add, remove, list or limit"));
    }
    int connections = kDefaultConnections;
    if (options.isSet(kConnections)) {
        bool ok = false;
        connections = options.value(kConnections).toInt(&ok);
        // A count of 0 is refused: the role needs at least one connection to log in.
        if (!ok || connections < 1)
            return Errors::usage(kName, QStringLiteral("--connection-limit takes a count of 1 or more"));
    }
    dao::LookupBudget budget;
    if (verb == QLatin1String("limit")) {
        bool found = false;
        bool notFound = false;
        budget.foundPerMinute = options.value(kFound).toInt(&found);
        budget.notFoundPerMinute = options.value(kNotFound).toInt(&notFound);
        // Zero is accepted for either budget, but negative counts and non-numbers are refused.
        if (!found || !notFound || budget.foundPerMinute < 0 || budget.notFoundPerMinute < 0)
            return Errors::usage(kName, QStringLiteral("--found and --not-found take a count of 0 or more"));
    }

    int status = Exit::kFailed;
    // On failure StoreArgument sets status, and that status is returned as it stands.
    const std::optional<StoreLocation> location = StoreArgument::location(kName, options, {}, status);
    if (!location)
        return status;
    // Stations need login roles, so only a server store is accepted.
    if (!location->isServer())
        return Errors::say(QStringLiteral("a station of a file has no role of its own: its file's mode says who may "
                                          "use it; give --server CONNINFO"));
    if (!ServerOption::accepted(location->target))
        return Exit::kFailed;
    try {
        dao::Database db(*location);
        // The schema is checked before any add, remove, limit or list.
        db.checkSchema();
        if (verb == QLatin1String("add"))
            return add(db, location->target, rest.first(), connections);
        if (verb == QLatin1String("remove")) {
            db.removeStation(rest.first());
            print(stdout, QStringLiteral("station %1 removed: it may no longer log in").arg(printable(rest.first())));
            return Exit::kDone;
        }
        if (verb == QLatin1String("limit")) {
            db.setLookupBudget(rest.value(0), budget);
            print(stdout,
                  QStringLiteral("%1: at most %2 registered and %3 unregistered numbers looked up a minute")
                      .arg(rest.isEmpty() ? QStringLiteral("every station") : printable(rest.first()))
                      .arg(budget.foundPerMinute)
                      .arg(budget.notFoundPerMinute));
            return Exit::kDone;
        }
        return list(db);
    } catch (const dao::DaoError &failure) {
        return Errors::say(printable(failure.text()));
    }
}

}  // namespace

// One or two positional arguments: the verb and, for add, remove or limit, the station's NAME.
Command station()
{
    return {
        kName,
        QStringLiteral("add NAME | remove NAME | list | limit [NAME] --found N --not-found N\n"
                       "            [--server CONNINFO] [--connection-limit N]"),
        QStringLiteral("  A centre's stations on its server, run as the table's owner (a role that may create\n"
                       "  roles). add makes a login role for one station, a member of candidate_station, which\n"
                       "  may look up one number and save one registration and nothing else, with at most\n"
                       "  --connection-limit connections (3), and prints the station's setting and its line of\n"
                       "  ~/.pgpass, whose password is shown this once. remove takes a station away; list shows\n"
                       "  them. limit sets how many registered and unregistered numbers every station, or the\n"
                       "  one named, may look up a minute (120 and 25 unless changed)."),
        {ServerOption::option(),
         QCommandLineOption(kConnections, QStringLiteral("the most connections the station may hold (3)"),
                            QStringLiteral("N")),
         QCommandLineOption(kFound, QStringLiteral("limit: registered numbers a minute"), QStringLiteral("N")),
         QCommandLineOption(kNotFound, QStringLiteral("limit: unregistered numbers a minute"), QStringLiteral("N"))},
        1,
        2,
        QStringLiteral("say add NAME, remove NAME, list or limit [NAME]"),
        run};
}

}  // namespace Commands
