// candidate-db: creates the candidate database a station's control reads.
//
//   candidate-db init FOLDER [--configure] [--shared] [--sample]
//   candidate-db init --server CONNINFO [--configure] [--grant ROLE] [--sample]
//   candidate-db configure FOLDER       records FOLDER as this user's database folder
//   candidate-db configure --server CONNINFO   records the central server instead
//   candidate-db show-setting           prints the store in use; exit status 3 when none is set
//   candidate-db list|show|export|import|erase ...   the training officer's commands (OfficerCommands)

#include "OfficerCommands.h"
#include "platform/Settings.h"
#include "store/CandidateSchema.h"
#include "store/DataAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cstdio>

namespace {

void print(FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stream);
}

int usage()
{
    print(stderr,
          QStringLiteral("usage: candidate-db init FOLDER [--configure] [--shared] [--sample]\n"
                         "  Creates an empty candidate database dbLocal.mdb in FOLDER (mode 0600).\n"
                         "  --configure  record FOLDER as this user's database folder\n"
                         "  --shared     mode 0660, for a folder that several station accounts share through a group\n"
                         "  --sample     add one sample trainee (number %1)\n"
                         "usage: candidate-db init --server CONNINFO [--configure] [--grant ROLE] [--sample]\n"
                         "  Creates the table tblCandidate on the PostgreSQL server CONNINFO names (a libpq\n"
                         "  connection string without a password: libpq reads ~/.pgpass or a service file).\n"
                         "  --configure  record the server as this user's store\n"
                         "  --grant ROLE give ROLE exactly SELECT, INSERT and DELETE on the table\n"
                         "usage: candidate-db configure FOLDER\n"
                         "  Records FOLDER as this user's database folder (and forgets a server setting).\n"
                         "usage: candidate-db configure --server CONNINFO\n"
                         "  Records the server as this user's store; the folder is then not read.\n"
                         "usage: candidate-db show-setting\n"
                         "  Prints this user's database folder, or \"server: CONNINFO\" when a server is set;\n"
                         "  exit status 3 when neither is set.")
              .arg(Privacy::maskNumber(CandidateSchema::kSampleNumber)));
    print(stderr, OfficerCommands::usage());
    return 2;
}

// The station would go on using the old folder: say so rather than report success.
int settingNotWritten()
{
    print(stderr,
          QStringLiteral("candidate-db: cannot write the database folder setting to %1")
              .arg(Settings::open()->fileName()));
    return 1;
}

// A connection string the control would refuse is refused here too, before anything is done.
bool acceptedServer(const QString &conninfo)
{
    if (const auto refused = dao::checkLocation(StoreLocation::server(conninfo))) {
        print(stderr, QStringLiteral("candidate-db: %1").arg(*refused));
        return false;
    }
    return true;
}

int configureServer(const QString &conninfo)
{
    if (!Settings::setDatabaseServer(conninfo))
        return settingNotWritten();
    print(stdout, QStringLiteral("database server set to %1").arg(conninfo));
    return 0;
}

int initServer(QStringList args)
{
    const QString conninfo = args.takeFirst();
    if (!acceptedServer(conninfo))
        return 1;
    CandidateSchema::ServerOptions options;
    bool configure = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--configure"))
            configure = true;
        else if (arg == QLatin1String("--sample"))
            options.sample = true;
        else if (arg == QLatin1String("--grant") && !args.isEmpty() && !args.first().isEmpty())
            options.grantRole = args.takeFirst();
        else
            return usage();
    }
    try {
        CandidateSchema::createServerTable(conninfo, options);
    } catch (const std::exception &error) {
        print(stderr, QStringLiteral("candidate-db: %1").arg(QString::fromLocal8Bit(error.what())));
        return 1;
    }
    print(stdout, QStringLiteral("created %1 on the server").arg(CandidateSchema::kTable));
    if (!options.grantRole.isEmpty())
        print(stdout, QStringLiteral("granted SELECT, INSERT, DELETE to %1").arg(options.grantRole));
    if (options.sample)
        print(stdout, QStringLiteral("sample trainee: %1").arg(Privacy::maskNumber(CandidateSchema::kSampleNumber)));
    return configure ? configureServer(conninfo) : 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (OfficerCommands::handles(command))
        return OfficerCommands::run(command, args);
    if (command == QLatin1String("show-setting") && args.isEmpty()) {
        // The same rule as the control's: a server, when one is set, replaces the folder.
        const QString server = Settings::databaseServer();
        if (!server.trimmed().isEmpty()) {
            print(stdout, QStringLiteral("server: %1").arg(server));
            return 0;
        }
        if (!Settings::hasDatabaseFolder())
            return 3;
        print(stdout, Settings::databaseFolder());
        return 0;
    }
    const bool server = args.size() >= 2 && args.first() == QLatin1String("--server");
    if (server)
        args.removeFirst();
    if (command == QLatin1String("configure") && server && args.size() == 1)
        return acceptedServer(args.first()) ? configureServer(args.first()) : 1;
    if (command == QLatin1String("init") && server)
        return initServer(args);
    if (command == QLatin1String("configure") && !server && args.size() == 1) {
        const QString absolute = QFileInfo(args.first()).absoluteFilePath();
        // The folder is read only when no server is set.
        if (!Settings::setDatabaseFolder(absolute) || !Settings::setDatabaseServer(QString()))
            return settingNotWritten();
        print(stdout, QStringLiteral("database folder set to %1").arg(absolute));
        // Kept: a folder may be filled later. Until then the control finishes with its database error.
        if (!Paths::findDatabaseFile(absolute))
            print(stderr,
                  QStringLiteral("candidate-db: no database in %1 yet (%2); create one with: candidate-db init %1")
                      .arg(absolute, Paths::kDatabaseFileName));
        return 0;
    }
    if (command != QLatin1String("init") || args.isEmpty())
        return usage();
    const QString folder = args.takeFirst();
    CandidateSchema::CreateOptions options;
    bool configure = false;
    for (const QString &arg : std::as_const(args)) {
        if (arg == QLatin1String("--configure"))
            configure = true;
        else if (arg == QLatin1String("--shared"))
            options.shared = true;
        else if (arg == QLatin1String("--sample"))
            options.sample = true;
        else
            return usage();
    }
    try {
        const QString path = CandidateSchema::createDatabase(folder, options);
        print(stdout, QStringLiteral("created %1").arg(path));
        if (options.sample)
            print(stdout,
                  QStringLiteral("sample trainee: %1").arg(Privacy::maskNumber(CandidateSchema::kSampleNumber)));
    } catch (const std::exception &error) {
        print(stderr, QStringLiteral("candidate-db: %1").arg(QString::fromLocal8Bit(error.what())));
        return 1;
    }
    if (configure) {
        const QString absolute = QFileInfo(folder).absoluteFilePath();
        if (!Settings::setDatabaseFolder(absolute) || !Settings::setDatabaseServer(QString()))
            return settingNotWritten();
        print(stdout, QStringLiteral("database folder set to %1").arg(absolute));
    }
    return 0;
}
