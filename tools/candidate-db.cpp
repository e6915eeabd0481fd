// candidate-db: creates the candidate database a station's control reads.
//
//   candidate-db init FOLDER [--configure] [--shared] [--sample]
//   candidate-db configure FOLDER       records FOLDER as this user's database folder
//   candidate-db show-setting           prints the folder; exit status 3 when none is set
//   candidate-db list|show|export|import|erase ...   the training officer's commands (OfficerCommands)

#include "OfficerCommands.h"
#include "platform/Settings.h"
#include "store/CandidateSchema.h"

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
                         "usage: candidate-db configure FOLDER\n"
                         "  Records FOLDER as this user's database folder.\n"
                         "usage: candidate-db show-setting\n"
                         "  Prints this user's database folder; exit status 3 when none is set.")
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

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (OfficerCommands::handles(command))
        return OfficerCommands::run(command, args);
    if (command == QLatin1String("show-setting") && args.isEmpty()) {
        if (!Settings::hasDatabaseFolder())
            return 3;
        print(stdout, Settings::databaseFolder());
        return 0;
    }
    if (command == QLatin1String("configure") && args.size() == 1) {
        const QString absolute = QFileInfo(args.first()).absoluteFilePath();
        if (!Settings::setDatabaseFolder(absolute))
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
        if (!Settings::setDatabaseFolder(absolute))
            return settingNotWritten();
        print(stdout, QStringLiteral("database folder set to %1").arg(absolute));
    }
    return 0;
}
