// The training officer's commands. Each works on one store: --folder DIR (the database file in
// DIR), --server CONNINFO, or else the store this user's setting names.
//
// Exit status: 0 done; 1 some rows refused or skipped, a number not found, an erase not
// confirmed; 2 a usage error, or a file or store that cannot be used.

#include "OfficerCommands.h"

#include "platform/Settings.h"
#include "store/CandidateSchema.h"
#include "store/Csv.h"
#include "store/OfficerStore.h"
#include "store/StoredForms.h"
#include "store/clsDatabaseAccess.h"
#include "validation/mdlDataValid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using OfficerStore::Action;
using OfficerStore::OnConflict;

namespace OfficerCommands {

namespace {

constexpr int kDone = 0;
constexpr int kPartly = 1;
constexpr int kFailed = 2;

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int error(const QString &text)
{
    print(stderr, QStringLiteral("candidate-db: %1").arg(text));
    return kFailed;
}

int usageError(const QString &text)
{
    print(stderr, QStringLiteral("candidate-db: %1").arg(text));
    print(stderr, usage());
    return kFailed;
}

// Arguments of one command: the positional ones and the options with their values.
struct Arguments
{
    QStringList positional;
    QString folder;
    QString server;
    QString format = QStringLiteral("table");
    QString onConflict = QStringLiteral("fail");
    QString report;
    bool reveal = false;
    bool dryRun = false;
    bool yes = false;
};

std::optional<Arguments> parse(const QString &command, const QStringList &args, QString &fault)
{
    Arguments parsed;
    struct Valued
    {
        const char *name;
        QString Arguments::*target;
        QStringList commands;  // empty: every command
    };
    const Valued valued[] = {
        {"--folder", &Arguments::folder, {}},
        {"--server", &Arguments::server, {}},
        {"--format", &Arguments::format, {QStringLiteral("list")}},
        {"--on-conflict", &Arguments::onConflict, {QStringLiteral("import")}},
        {"--report", &Arguments::report, {QStringLiteral("import")}},
    };
    struct Flag
    {
        const char *name;
        bool Arguments::*target;
        QStringList commands;
    };
    const Flag flags[] = {
        {"--reveal", &Arguments::reveal, {QStringLiteral("list"), QStringLiteral("show")}},
        {"--dry-run", &Arguments::dryRun, {QStringLiteral("import")}},
        {"--yes", &Arguments::yes, {QStringLiteral("erase")}},
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            parsed.positional << arg;
            continue;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        bool known = false;
        for (const Valued &option : valued) {
            if (name != QLatin1String(option.name))
                continue;
            known = true;
            if (!option.commands.isEmpty() && !option.commands.contains(command)) {
                fault = QStringLiteral("%1 does not go with %2").arg(name, command);
                return std::nullopt;
            }
            if (equals >= 0) {
                parsed.*option.target = arg.mid(equals + 1);
            } else if (i + 1 < args.size()) {
                parsed.*option.target = args.at(++i);
            } else {
                fault = QStringLiteral("%1 needs a value").arg(name);
                return std::nullopt;
            }
        }
        for (const Flag &flag : flags) {
            if (name != QLatin1String(flag.name))
                continue;
            known = true;
            if (!flag.commands.contains(command) || equals >= 0) {
                fault = QStringLiteral("%1 does not go with %2").arg(arg, command);
                return std::nullopt;
            }
            parsed.*flag.target = true;
        }
        if (!known) {
            fault = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        }
    }
    return parsed;
}

// The one place that decides which store a command works on: the options, or else the store
// the control itself would open (a server setting, when it holds a text, replaces the folder).
// A connection string is held to the control's own rule (no password in it) either way.
std::optional<StoreLocation> storeLocation(const Arguments &args, QString &fault)
{
    if (!args.folder.isEmpty() && !args.server.isEmpty()) {
        fault = QStringLiteral("give --folder or --server, not both");
        return std::nullopt;
    }
    std::optional<StoreLocation> location;
    if (!args.server.isEmpty()) {
        location = StoreLocation::server(args.server);
    } else if (!args.folder.isEmpty()) {
        if (const auto path = Paths::findDatabaseFile(args.folder))
            location = StoreLocation::file(*path);
        else
            fault = QStringLiteral("no %1 in %2").arg(Paths::kDatabaseFileName, args.folder);
    } else {
        location = clsDatabaseAccess::configuredLocation();
        if (!location)
            fault = QStringLiteral("no %1 in %2 (the folder of this user's setting)")
                        .arg(Paths::kDatabaseFileName, Settings::databaseFolder());
    }
    if (location) {
        // Only a connection string is ever refused: one from the setting is the server setting.
        if (const auto refused = dao::checkLocation(*location)) {
            fault = args.server.isEmpty() ? QStringLiteral("the server setting: %1").arg(*refused) : *refused;
            return std::nullopt;
        }
    }
    return location;
}

// Control characters would act on a terminal: shown escaped instead, as is the backslash
// itself (and the quote, for a value shown between quotes).
QString printable(const QString &text, bool quoting = false)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else if (u == u'\\' || (quoting && u == u'"'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
}

// The text followed by blanks to `width` characters and two more.
QString padded(const QString &text, int width)
{
    return text.leftJustified(width) + QStringLiteral("  ");
}

QString shownNumber(const QString &number, bool reveal)
{
    return reveal ? number : Privacy::maskNumber(number);
}

bool checkNumber(const Arguments &args, QString &number, QString &fault)
{
    if (args.positional.size() != 1) {
        fault = QStringLiteral("give one NUMBER");
        return false;
    }
    number = args.positional.first();
    if (!StoredForms::isStoredNumber(number)) {
        fault = QStringLiteral("NUMBER must be of the form ###-##-####");
        return false;
    }
    return true;
}

// --- Files -------------------------------------------------------------------------------------

// A new file of mode 0600 that is visible under its name only once it is complete.
class NewFile
{
public:
    explicit NewFile(const QString &path) : m_path(path) { }
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temp.isEmpty())
            ::unlink(m_temp.constData());
    }

    bool open(QString &fault)
    {
        if (QFileInfo::exists(m_path) || QFileInfo(m_path).isSymLink()) {
            fault = QStringLiteral("%1 exists; nothing was written").arg(m_path);
            return false;
        }
        const QFileInfo info(m_path);
        const QByteArray pattern
            = QFile::encodeName(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
        m_temp = pattern;
        m_fd = ::mkstemp(m_temp.data());  // mode 0600
        if (m_fd < 0) {
            fault = QStringLiteral("cannot create %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            m_temp.clear();
            return false;
        }
        ::fchmod(m_fd, 0600);
        return true;
    }

    int fd() const { return m_fd; }

    // Makes the file visible under its name; never replaces a file that appeared meanwhile.
    bool finish(QString &fault)
    {
        if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
            m_fd = -1;
            fault = QStringLiteral("cannot write %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_fd = -1;
        if (::link(m_temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
            fault = QStringLiteral("cannot create %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }

private:
    QString m_path;
    QByteArray m_temp;
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// --- list, show ---------------------------------------------------------------------------------

int list(dao::Database &db, const Arguments &args)
{
    using Col = CandidateSchema::Column;
    const QString &format = args.format;
    if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
        return usageError(QStringLiteral("--format is table, csv or json"));
    const Col columns[] = {Col::ss_no, Col::first_name, Col::last_name, Col::h_city, Col::o_name};
    QByteArray out;
    auto flush = [&](bool always) {
        if (always || out.size() > 64 * 1024) {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        }
    };
    qint64 rows = 0;
    if (format == QLatin1String("table")) {
        out += (padded(QStringLiteral("Number"), 11) + padded(QStringLiteral("Name"), 30)
                + padded(QStringLiteral("City"), 20) + QStringLiteral("Organisation\n"))
                   .toUtf8();
    } else if (format == QLatin1String("csv")) {
        Csv::Record header;
        for (Col c : columns)
            header.push_back(Csv::Field::of(CandidateSchema::name(c)));
        Csv::appendRecord(out, header, true);
    } else {
        out += "[";
    }
    db.forEachRow([&](const CandidateRow &row) {
        const QString number = shownNumber(row[Col::ss_no].toString(), args.reveal);
        if (format == QLatin1String("table")) {
            const QString name = QStringList{mdlDataValid::trimSpaces(row[Col::first_name].toString()),
                                             mdlDataValid::trimSpaces(row[Col::last_name].toString())}
                                     .join(QLatin1Char(' '))
                                     .trimmed();
            // Built by concatenation: a stored text must not be read as a placeholder.
            out += (padded(printable(number), 11) + padded(printable(name), 30)
                    + padded(printable(row[Col::h_city].toString()), 20) + printable(row[Col::o_name].toString()))
                       .toUtf8();
            while (out.endsWith(' '))
                out.chop(1);
            out += '\n';
        } else if (format == QLatin1String("csv")) {
            Csv::Record record;
            for (Col c : columns) {
                const QVariant &value = c == Col::ss_no && !row[c].isNull() ? QVariant(number) : row[c];
                record.push_back(value.isNull() ? Csv::Field::nullField() : Csv::Field::of(value.toString()));
            }
            Csv::appendRecord(out, record, true);
        } else {
            QJsonObject object;
            for (Col c : columns) {
                const QVariant &value = c == Col::ss_no && !row[c].isNull() ? QVariant(number) : row[c];
                object.insert(CandidateSchema::name(c),
                              value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString()));
            }
            out += rows == 0 ? "\n" : ",\n";
            out += QJsonDocument(object).toJson(QJsonDocument::Compact);
        }
        ++rows;
        flush(false);
        return true;
    });
    if (format == QLatin1String("json"))
        out += rows == 0 ? "]\n" : "\n]\n";
    flush(true);
    std::fflush(stdout);
    return kDone;
}

QString quotedValue(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    return QLatin1Char('"') + printable(value.toString(), true) + QLatin1Char('"');
}

int show(dao::Database &db, const QString &number, const Arguments &args)
{
    const std::vector<CandidateRow> rows = db.rows(number);
    if (rows.empty()) {
        print(stderr, QStringLiteral("no registration with number %1").arg(shownNumber(number, args.reveal)));
        return kPartly;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows.size() > 1)
            print(stdout,
                  QStringLiteral("%1row %2 of %3%4")
                      .arg(r > 0 ? QStringLiteral("\n") : QString())
                      .arg(r + 1)
                      .arg(rows.size())
                      .arg(r == 0 ? QStringLiteral(" (the one the control shows)") : QString()));
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            QVariant value = rows[r][c];
            if (c == CandidateSchema::ss_no && !value.isNull())
                value = shownNumber(value.toString(), args.reveal);
            print(stdout, QStringLiteral("%1  %2").arg(CandidateSchema::columns()[c], -10).arg(quotedValue(value)));
        }
    }
    return kDone;
}

// --- export ------------------------------------------------------------------------------------

int exportStore(dao::Database &db, const Arguments &args)
{
    if (args.positional.size() != 1)
        return usageError(QStringLiteral("export needs one FILE, or - for the standard output"));
    const QString target = args.positional.first();
    QString fault;
    std::optional<NewFile> file;
    int fd = STDOUT_FILENO;
    if (target != QLatin1String("-")) {
        file.emplace(target);
        if (!file->open(fault))
            return error(fault);
        fd = file->fd();
    }
    bool written = true;
    const qint64 rows = OfficerStore::exportCsv(db, [&](const QByteArray &bytes) {
        if (written && !writeAll(fd, bytes))
            written = false;
    });
    if (!written)
        return error(QStringLiteral("cannot write %1: %2")
                         .arg(target == QLatin1String("-") ? QStringLiteral("the standard output") : target,
                              QString::fromLocal8Bit(std::strerror(errno))));
    if (file && !file->finish(fault))
        return error(fault);
    print(stderr, QStringLiteral("exported %1 row%2").arg(rows).arg(rows == 1 ? QString() : QStringLiteral("s")));
    return kDone;
}

// --- import ------------------------------------------------------------------------------------

// Writes the outcome of every row to the standard error or a CSV report, and a progress line
// while the standard error is a terminal.
class Report : public OfficerStore::ImportObserver
{
public:
    Report(int reportFd, qint64 size) : m_fd(reportFd), m_size(size), m_terminal(::isatty(STDERR_FILENO) == 1)
    {
        m_clock.start();
        if (m_fd >= 0)
            m_buffer += "line,number,action,reason\r\n";
    }

    void row(const OfficerStore::RowOutcome &outcome) override
    {
        // A long text in the number's column is cut: the report names the row, not the value.
        const QString number = Privacy::maskNumber(outcome.number.left(40));
        if (m_fd >= 0) {
            Csv::appendRecord(m_buffer,
                              {Csv::Field::of(QString::number(outcome.line)), Csv::Field::of(number),
                               Csv::Field::of(OfficerStore::actionName(outcome.action)),
                               Csv::Field::of(outcome.reason)},
                              true);
            flush(false);
            return;
        }
        clearProgress();
        QString line = QStringLiteral("line %1: %2 %3")
                           .arg(outcome.line)
                           .arg(printable(number), OfficerStore::actionName(outcome.action));
        if (!outcome.reason.isEmpty())
            line += QStringLiteral(": ") + outcome.reason;
        print(stderr, line);
    }

    void progress(qint64 rows, qint64 bytesRead) override
    {
        if (!m_terminal || m_clock.elapsed() - m_lastShown < 250)
            return;
        m_lastShown = m_clock.elapsed();
        const double seconds = std::max(0.001, double(m_clock.elapsed()) / 1000.0);
        QString text = QStringLiteral("\r%1 rows, %2 rows/s").arg(rows).arg(qint64(double(rows) / seconds));
        if (m_size > 0)
            text += QStringLiteral(", %1%").arg(qMin<qint64>(100, bytesRead * 100 / m_size));
        const QByteArray bytes = text.toUtf8() + "\x1b[K";
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
        m_shown = true;
    }

    void clearProgress()
    {
        if (m_shown) {
            std::fputs("\r\x1b[K", stderr);
            m_shown = false;
        }
    }

    bool finish(const OfficerStore::ImportTotals &totals, const QString &result)
    {
        clearProgress();
        if (m_fd < 0)
            return true;
        const std::pair<const char *, qint64> counts[] = {{"rows", totals.rows},
                                                          {"added", totals.added},
                                                          {"replaced", totals.replaced},
                                                          {"skipped", totals.skipped},
                                                          {"refused", totals.refused}};
        for (const auto &[name, count] : counts)
            Csv::appendRecord(m_buffer,
                              {Csv::Field::of(QStringLiteral("total")), Csv::Field::nullField(),
                               Csv::Field::of(QString::fromLatin1(name)), Csv::Field::of(QString::number(count))},
                              true);
        Csv::appendRecord(m_buffer,
                          {Csv::Field::of(QStringLiteral("total")), Csv::Field::nullField(),
                           Csv::Field::of(QStringLiteral("result")), Csv::Field::of(result)},
                          true);
        return flush(true) && m_ok;
    }

private:
    bool flush(bool always)
    {
        if (always || m_buffer.size() > 64 * 1024) {
            if (!writeAll(m_fd, m_buffer))
                m_ok = false;
            m_buffer.clear();
        }
        return m_ok;
    }

    int m_fd;
    qint64 m_size;
    bool m_terminal;
    bool m_shown = false;
    bool m_ok = true;
    QElapsedTimer m_clock;
    qint64 m_lastShown = -1000;  // the first call shows the line at once
    QByteArray m_buffer;
};

int import(dao::Database &db, const Arguments &args)
{
    if (args.positional.size() != 1)
        return usageError(QStringLiteral("import needs one FILE, or - for the standard input"));
    OfficerStore::ImportOptions options;
    options.dryRun = args.dryRun;
    if (args.onConflict == QLatin1String("fail"))
        options.onConflict = OnConflict::Fail;
    else if (args.onConflict == QLatin1String("skip"))
        options.onConflict = OnConflict::Skip;
    else if (args.onConflict == QLatin1String("replace"))
        options.onConflict = OnConflict::Replace;
    else
        return usageError(QStringLiteral("--on-conflict is skip, replace or fail"));

    const QString source = args.positional.first();
    QFile input;
    bool opened = false;
    if (source == QLatin1String("-")) {
        opened = input.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    } else {
        input.setFileName(source);
        opened = input.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return error(QStringLiteral("cannot read %1: %2").arg(source, input.errorString()));
    struct stat info
    {
    };
    const qint64 size = ::fstat(input.handle(), &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : 0;

    QString fault;
    std::optional<NewFile> reportFile;
    if (!args.report.isEmpty()) {
        reportFile.emplace(args.report);
        if (!reportFile->open(fault))
            return error(fault);
    }
    Report report(reportFile ? reportFile->fd() : -1, size);
    OfficerStore::ImportTotals totals;
    try {
        totals = OfficerStore::importCsv(db, input, options, report);
    } catch (const Csv::FileError &failure) {
        report.clearProgress();
        return error(QStringLiteral("%1: line %2: %3; nothing imported")
                         .arg(source == QLatin1String("-") ? QStringLiteral("standard input") : source,
                              QString::number(failure.line()), failure.message()));
    }

    QString result;
    if (totals.rows == 0)
        result = QStringLiteral("the file has no rows: nothing imported");
    else if (totals.committed)
        result = QStringLiteral("committed");
    else if (options.dryRun)
        result = QStringLiteral("dry run: rolled back, the store is unchanged");
    else
        result = QStringLiteral("refused rows under --on-conflict fail: rolled back, the store is unchanged");
    const bool reportWritten = report.finish(totals, result);
    if (reportFile && reportWritten && !reportFile->finish(fault))
        print(stderr, QStringLiteral("candidate-db: %1").arg(fault));
    else if (!reportWritten)
        print(stderr, QStringLiteral("candidate-db: cannot write the report %1").arg(args.report));

    print(stderr,
          QStringLiteral("%1 row%2 read: %3 added, %4 replaced, %5 skipped, %6 refused%7; %8")
              .arg(totals.rows)
              .arg(totals.rows == 1 ? QString() : QStringLiteral("s"))
              .arg(totals.added)
              .arg(totals.replaced)
              .arg(totals.skipped)
              .arg(totals.refused)
              .arg(totals.blankLines > 0 ? QStringLiteral(" (%1 blank line%2 ignored)")
                                               .arg(totals.blankLines)
                                               .arg(totals.blankLines == 1 ? QString() : QStringLiteral("s"))
                                         : QString())
              .arg(result));
    return totals.refused > 0 || totals.skipped > 0 ? kPartly : kDone;
}

// --- erase -------------------------------------------------------------------------------------

int erase(dao::Database &db, const QString &number, const Arguments &args)
{
    const QString masked = Privacy::maskNumber(number);
    if (!args.yes) {
        if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1)
            return error(
                QStringLiteral("erase asks for a confirmation on a terminal; give --yes to erase without one"));
        const std::size_t rows = db.rows(number).size();
        if (rows == 0) {
            print(stderr, QStringLiteral("no registration with number %1; nothing erased").arg(masked));
            return kPartly;
        }
        std::fputs(qPrintable(QStringLiteral("Erase %1 row%2 of %3 for good? Type yes to erase: ")
                                  .arg(rows)
                                  .arg(rows == 1 ? QString() : QStringLiteral("s"))
                                  .arg(masked)),
                   stderr);
        std::fflush(stderr);
        char answer[16] = {};
        if (!std::fgets(answer, sizeof answer, stdin)
            || QString::fromLatin1(answer).trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) != 0) {
            print(stderr, QStringLiteral("nothing erased"));
            return kPartly;
        }
    }
    // Serialised with a station's save of the same number, as saves are with each other.
    const int rows = db.eraseRows(number);
    if (rows == 0) {
        print(stderr, QStringLiteral("no registration with number %1; nothing erased").arg(masked));
        return kPartly;
    }
    print(
        stdout,
        QStringLiteral("erased %1 row%2 of %3").arg(rows).arg(rows == 1 ? QString() : QStringLiteral("s")).arg(masked));
    // A file overwrites what it frees. A server keeps the old row versions in its table files
    // until VACUUM reclaims them, and in its write-ahead log, standbys and backups: no such
    // promise can be made there.
    if (!db.capabilities().erasesSecurely)
        print(stderr,
              QStringLiteral("candidate-db: note: the rows are gone from the table, but this is not a secure delete "
                             "on a server: their old versions stay in the table's files until VACUUM reclaims the "
                             "space (the table's owner can run VACUUM %1), and in the server's log, standbys and "
                             "backups")
                  .arg(CandidateSchema::kTable));
    return kDone;
}

}  // namespace

bool handles(const QString &command)
{
    static const QStringList commands{QStringLiteral("list"), QStringLiteral("show"), QStringLiteral("export"),
                                      QStringLiteral("import"), QStringLiteral("erase")};
    return commands.contains(command);
}

QString usage()
{
    return QStringLiteral(
        "usage: candidate-db list [--format table|csv|json] [--reveal] [STORE]\n"
        "  One line per registration: number, name, city, organisation; numbers masked unless --reveal.\n"
        "usage: candidate-db show NUMBER [--reveal] [STORE]\n"
        "  Every column of the registration (of each row, when the number has several).\n"
        "usage: candidate-db export FILE|- [STORE]\n"
        "  CSV with a header row; a new FILE gets mode 0600 and an existing one is never overwritten.\n"
        "usage: candidate-db import FILE|- [--dry-run] [--on-conflict skip|replace|fail] [--report FILE] [STORE]\n"
        "  One transaction; exit status 0 when every row was taken, 1 when some were refused or skipped,\n"
        "  2 for a file or usage error (nothing imported).\n"
        "usage: candidate-db erase NUMBER [--yes] [STORE]\n"
        "  Removes every row of the number, after a confirmation on a terminal unless --yes. The SQLite\n"
        "  file keeps no trace of them; a server keeps their old versions until VACUUM (see the README).\n"
        "STORE: --folder DIR (the file dbLocal.mdb in DIR) or --server CONNINFO (no password in it: use\n"
        "  ~/.pgpass); without either, the store of this user's setting.");
}

int run(const QString &command, const QStringList &rawArgs)
{
    QString fault;
    const std::optional<Arguments> args = parse(command, rawArgs, fault);
    if (!args)
        return usageError(fault);
    QString number;
    if ((command == QLatin1String("show") || command == QLatin1String("erase")) && !checkNumber(*args, number, fault))
        return usageError(fault);
    if (command == QLatin1String("list") && !args->positional.isEmpty())
        return usageError(QStringLiteral("list takes no FILE or NUMBER"));
    const std::optional<StoreLocation> location = storeLocation(*args, fault);
    if (!location)
        return error(fault);
    try {
        const std::unique_ptr<dao::Database> db = OfficerStore::open(*location);
        if (command == QLatin1String("list"))
            return list(*db, *args);
        if (command == QLatin1String("show"))
            return show(*db, number, *args);
        if (command == QLatin1String("export"))
            return exportStore(*db, *args);
        if (command == QLatin1String("import"))
            return import(*db, *args);
        return erase(*db, number, *args);
    } catch (const dao::DaoError &failure) {
        return error(QStringLiteral("%1: %2").arg(location->describe(), failure.text()));
    }
}

}  // namespace OfficerCommands
