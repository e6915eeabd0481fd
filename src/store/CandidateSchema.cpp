/*
 * Describes the candidate table and creates it: a fixed list of 24 text columns with a length
 * limit for each, a check of which of them an existing table lacks, and two ways to make the
 * table, as a new SQLite file in a folder or on a PostgreSQL server. Both creators run the shared
 * createTable inside one dao::Transaction and commit only after the table, its ss_no index and the
 * optional sample row are in place. Each turns a dao::DaoError into a std::runtime_error whose
 * text names what could not be made, so callers catch one kind of error.
 */
#include "store/CandidateSchema.h"

#include "platform/Settings.h"
#include "store/DataAccess.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace CandidateSchema {

// Built once on the first call and returned by reference; a name's position here is the order in
// which createTable declares the columns and binds the sample row's values, so reordering the list
// changes both.
const std::array<QString, kColumnCount> &columns()
{
    // clang-format off
    static const std::array<QString, kColumnCount> names{
        QStringLiteral("ss_no"),    QStringLiteral("first_name"), QStringLiteral("last_name"),
        QStringLiteral("birth_date"), QStringLiteral("sex"),      QStringLiteral("h_addr1"),
        QStringLiteral("h_city"),   QStringLiteral("h_st"),       QStringLiteral("h_zip"),
        QStringLiteral("h_phone"),  QStringLiteral("f_phone"),    QStringLiteral("o_phone"),
        QStringLiteral("race"),     QStringLiteral("o_name"),     QStringLiteral("o_addr1"),
        QStringLiteral("o_city"),   QStringLiteral("o_st"),       QStringLiteral("o_zip"),
        QStringLiteral("cur_pos"),  QStringLiteral("juris"),      QStringLiteral("ty_org"),
        QStringLiteral("stat"),     QStringLiteral("cur_years"),  QStringLiteral("email"),
    };
    // clang-format on
    return names;
}

int maxLength(Column column)
{
    // Every enumerator is listed and there is no default; the columns without a limit of their own
    // break out to the return below, so juris gets kMaxOtherLength while sex returns 1.
    switch (column) {
    case ss_no:
        return 11;  // ###-##-####
    case first_name:
    case last_name:
        return 20;
    case birth_date:  // ##/##/####
    case h_zip:  // #####-####
    case o_zip:
        return 10;
    case sex:
        return 1;
    case h_addr1:
    case o_addr1:
        return 25;
    case h_city:
    case o_city:
        return 21;
    case h_phone:  // ### ###-####
    case f_phone:
    case o_phone:
        return 12;
    case o_name:
    case email:
        return 35;
    case cur_years:
        return 2;
    case h_st:
    case o_st:
    case race:
    case cur_pos:
    case juris:
    case ty_org:
    case stat:
        break;
    }
    return kMaxOtherLength;
}

// Names come back in columns() order and spelled as columns() spells them, whatever case the table
// uses; extra table columns are ignored, and an empty tableColumns yields all 24.
QStringList missingColumns(const QStringList &tableColumns)
{
    QStringList missing;
    for (const QString &column : columns()) {
        if (!tableColumns.contains(column, Qt::CaseInsensitive))
            missing << column;
    }
    return missing;
}

namespace {

// The table, its index and, when asked, the sample trainee, inside the caller's transaction.
void createTable(dao::Database &db, bool sample)
{
    // Every column is TEXT, so the table itself holds no length limit; those are kept only in
    // maxLength().
    QStringList definitions;
    for (const QString &column : columns())
        definitions << column + QStringLiteral(" TEXT");
    // The server has no rowid: an insertion-order key after the 24 columns stands for it, so
    // that "the first row of a number" means the same on both engines.
    if (db.engine() == StoreLocation::Engine::PostgreSQL)
        definitions << db.insertionOrderColumn() + QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    // kTable and the column names are fixed text of this file, so they are placed into the
    // statement directly; only the sample values go in as bound parameters.
    db.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(kTable, definitions.join(QStringLiteral(", "))));
    // The index is on ss_no, the column a trainee is looked up by.
    db.exec(QStringLiteral("CREATE INDEX idxCandidateSsNo ON %1 (ss_no)").arg(kTable));
    if (sample) {
        // One value per column in columns() order, 24 in all: kSampleNumber fills ss_no and the
        // last two, cur_years and email, are empty texts.
        const QStringList sampleValues{
            kSampleNumber,
            QStringLiteral("Jane"),
            QStringLiteral("Sample"),
            QStringLiteral("01/05/1964"),
            QStringLiteral("F"),
            QStringLiteral("1 Main Street"),
            QStringLiteral("Springfield"),
            QStringLiteral("VA"),
            QStringLiteral("22150-####"),
            QStringLiteral("703 555-0100"),
            QStringLiteral("### ###-####"),
            QStringLiteral("### ###-####"),
            QStringLiteral("0"),
            QStringLiteral(""),
            QStringLiteral(""),
            QStringLiteral(""),
            QStringLiteral(""),
            QStringLiteral("#####-####"),
            QStringLiteral("000"),
            QStringLiteral("0"),
            QStringLiteral("0"),
            QStringLiteral("0"),
            QStringLiteral(""),
            QStringLiteral(""),
        };
        // Each value gets its own "?" mark, so the values are bound by position and never written
        // into the SQL text.
        QStringList marks;
        QVariantList values;
        for (const QString &value : sampleValues) {
            marks << QStringLiteral("?");
            values << value;
        }
        db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(kTable, QStringList(columns().begin(), columns().end()).join(QLatin1Char(',')),
                         marks.join(QLatin1Char(','))),
                values);
    }
}

}  // namespace

QString createDatabase(const QString &folder, const CreateOptions &options)
{
    // Checked first so that a missing folder is reported as such rather than as a failed file
    // creation.
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("%1 is not a folder").arg(folder).toStdString());
    // Any existing variant of the database file name refuses the whole creation, and the message
    // names the first one found, before any file is touched.
    const QStringList existing = Paths::databaseFileVariants(folder);
    if (!existing.isEmpty())
        throw std::runtime_error(QStringLiteral("%1 already exists; nothing was changed")
                                     .arg(QDir(folder).filePath(existing.first()))
                                     .toStdString());

    const QString path = QDir(folder).filePath(Paths::kDatabaseFileName);
    // 0660 lets the owning group read and write the file as well as its owner; 0600 limits it to
    // the owner.
    const mode_t mode = options.shared ? 0660 : 0600;
    // O_EXCL: never overwrite, even a file that appeared since the check above.
    const QByteArray native = QFile::encodeName(path);
    // On failure errno is read at once for the message; O_CLOEXEC keeps the descriptor from
    // passing to a child process.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("cannot create %1: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    ::fchmod(fd, mode);  // the umask must not narrow the mode asked for
    ::close(fd);

    // The file exists but is empty here; dao::Database opens it, and the table is built inside a
    // transaction that is committed only as the last step.
    try {
        dao::Database db(path);
        dao::Transaction transaction(db);
        createTable(db, options.sample);
        transaction.commit();
    } catch (const dao::DaoError &error) {
        // Removing the empty or half-made file keeps a second attempt from being refused by the
        // "already exists" check above.
        QFile::remove(path);
        throw std::runtime_error(QStringLiteral("cannot create %1: %2").arg(path, error.text()).toStdString());
    }
    return path;
}

}  // namespace CandidateSchema

namespace CandidateSchema {

// There is no file to remove on failure here; the check, the table, the sample row and the grant
// all come before the single commit at the end.
void createServerTable(const QString &conninfo, const ServerOptions &options)
{
    try {
        dao::Database db(StoreLocation::server(conninfo));
        dao::Transaction transaction(db);
        // CREATE TABLE fails when the table exists, even one made since this check.
        if (!db.columns(kTable).isEmpty())
            throw dao::DaoError(dao::ErrRefused, QStringLiteral("%1 already exists; nothing was changed").arg(kTable));
        // The database is a server here, so createTable also adds the insertion-order identity
        // column.
        createTable(db, options.sample);
        if (!options.grantRole.isEmpty()) {
            // A station needs no more than to find, add and remove rows.
            QString role = options.grantRole;
            // Doubling each quote keeps the role a single quoted identifier: a role named a"b is
            // written as "a""b".
            role.replace(QLatin1Char('"'), QLatin1String("\"\""));
            db.exec(QStringLiteral("GRANT SELECT, INSERT, DELETE ON %1 TO \"%2\"").arg(kTable, role));
        }
        transaction.commit();
    } catch (const dao::DaoError &error) {
        // The refusal thrown above for an existing table ends up here too, as the same
        // runtime_error carrying its text.
        throw std::runtime_error(
            QStringLiteral("cannot create %1 on the server: %2").arg(kTable, error.text()).toStdString());
    }
}

}  // namespace CandidateSchema
