/*
 * Helpers for the reliability tests that derive and fill test data, read it back, run child
 * programs and watch what they reveal. numberFor, sharedNumber and sharedIndexKey produce the
 * numbers children work on; fillForm fills a form from a generation and generationOf reads that
 * generation back from a stored last name, so a test can tell which write a row came from.
 * DatabaseFile opens its own named connection to a SQLite file or a PostgreSQL server for
 * inspection. run starts a child with given input and a time limit, and masked, showsFullNumber
 * and snapshot check output and folders for full numbers and changes.
 */
#include "Reliability.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Reliability {

namespace Col = CandidateSchema;

QString numberFor(int station, int index)
{
    // Station 3, index 7 gives "603-07-4307": both fields are padded to two digits and the last
    // group is 4000 + 300 + 7.
    return QStringLiteral("6%1-%2-%3")
        .arg(station, 2, 10, QLatin1Char('0'))
        .arg(index, 2, 10, QLatin1Char('0'))
        .arg(4000 + station * 100 + index);
}

QString sharedNumber()
{
    return QStringLiteral("599-99-9999");
}

QString sharedNumber(int k)
{
    // The suffix keeps four digits for k from 0 to 99, which is the range over which
    // sharedIndexKey gives k back.
    return QStringLiteral("598-98-%1").arg(9900 + k);
}

QString sharedIndexKey(const QString &number)
{
    // Reverses sharedNumber(k): "598-98-9905" has the last four digits 9905, which gives "5".
    return QString::number(number.right(4).toInt() - 9900);
}

StoreLocation locationOf(const QString &argument)
{
    // The seven characters of "server:" are dropped, so "server:host=db" targets "host=db";
    // anything else is taken as a file path.
    if (argument.startsWith(QLatin1String("server:")))
        return StoreLocation::server(argument.mid(7));
    return StoreLocation::file(argument);
}

void fillForm(RegistrationForm &form, int generation)
{
    const QString g = QString::number(generation);
    form.setText(Field::first_name, QStringLiteral("Trainee"));
    // A name takes letters only: the generation's digits written as the letters a to j.
    QString letters = g;
    // Each digit is shifted onto the letters a to j, so generation 12 gives "bc" and the last name
    // "Genbc"; generationOf undoes this.
    for (QChar &c : letters)
        c = QChar(u'a' + (c.unicode() - u'0'));
    form.setText(Field::last_name, QStringLiteral("Gen") + letters);
    form.setText(Field::birth_date, QStringLiteral("01/05/1964"));
    form.setText(Field::sex, QStringLiteral("F"));
    form.setText(Field::h_addr1, g + QStringLiteral(" Main Street"));
    form.setText(Field::h_city, QStringLiteral("Springfield"));
    form.pickList(Field::h_st).setText(QStringLiteral("VA"));
    form.setText(Field::h_zip, QStringLiteral("22150-####"));
    form.setText(Field::h_phone, QStringLiteral("703 555-0100"));
    form.setText(Field::f_phone, QStringLiteral("### ###-####"));
    form.setText(Field::o_phone, QStringLiteral("### ###-####"));
    form.setText(Field::email, QStringLiteral("trainee%1@example.com").arg(g));
    form.setText(Field::o_name, QStringLiteral("Company ") + g);
    form.setText(Field::o_addr1, QStringLiteral("9 Fire Road"));
    form.setText(Field::o_city, QStringLiteral("Fairfax"));
    form.pickList(Field::o_st).setText(QStringLiteral("VA"));
    form.setText(Field::o_zip, QStringLiteral("22030-####"));
    form.pickList(Field::cur_pos).setText(QStringLiteral("000 No Response"));
    // The years cycle through 0 to 39 and the four pick lists switch between index 0 and 1, so
    // neighbouring generations differ in these fields too.
    form.setText(Field::cur_years, QString::number(generation % 40));
    for (Field list : {Field::race, Field::juris, Field::ty_org, Field::stat})
        form.pickList(list).setListIndex(generation % 2);
}

CandidateRow expectedRow(const QString &number, int generation)
{
    // Runs the same fill through rowFromForm, so the result can be compared with the row a child
    // stored for that number and generation.
    FormValues form;
    fillForm(form, generation);
    return rowFromForm(number, form);
}

int generationOf(const CandidateRow &row)
{
    // Gives -1 when the name lacks the "Gen" prefix, holds any character outside a to j, or has no
    // digits at all (plain "Gen" fails toInt).
    const QString last = row[Col::last_name].toString();
    if (!last.startsWith(QLatin1String("Gen")))
        return -1;
    QString digits = last.mid(3);
    for (QChar &c : digits) {
        if (c < u'a' || c > u'j')
            return -1;
        c = QChar(u'0' + (c.unicode() - u'a'));
    }
    bool ok = false;
    const int generation = digits.toInt(&ok);
    return ok ? generation : -1;
}

// --- DatabaseFile ----------------------------------------------------------------------------

DatabaseFile::DatabaseFile(const QString &path)
{
    // Each constructor has its own counter but a different name prefix, so every instance gets a
    // connection name no other instance uses.
    static int counter = 0;
    m_connection = QStringLiteral("reliability-inspector-%1").arg(counter++);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    if (!db.open())
        qFatal("cannot open the database file: %s", qPrintable(db.lastError().text()));
}

DatabaseFile::DatabaseFile(const StoreLocation &location)
{
    static int counter = 0;
    m_connection = QStringLiteral("reliability-inspector-server-%1").arg(counter++);
    if (!location.isServer()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(location.target);
        if (!db.open())
            qFatal("cannot open the database file: %s", qPrintable(db.lastError().text()));
        return;
    }
    m_server = true;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    // On a server the target string is handed over as the connection options rather than as a
    // database name.
    db.setConnectOptions(location.target);
    if (!db.open())
        qFatal("cannot reach the server: %s", qPrintable(db.lastError().text()));
}

DatabaseFile::~DatabaseFile()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString DatabaseFile::integrityCheck()
{
    // A server store is not checked and always reports "ok".
    if (m_server)
        return QStringLiteral("ok");
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // SQLite returns one line per problem found, or the single line "ok"; the lines are joined so
    // a test can compare the whole answer.
    if (!query.exec(QStringLiteral("PRAGMA integrity_check")))
        return query.lastError().text();
    QStringList lines;
    while (query.next())
        lines << query.value(0).toString();
    return lines.join(QLatin1Char('\n'));
}

QList<CandidateRow> DatabaseFile::rows(const QString &number)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // SQLite orders by rowid and the server by its row_order column, so rows come back in the
    // order they were inserted on either store.
    query.prepare(QStringLiteral("SELECT * FROM tblCandidate WHERE ss_no = ? ORDER BY %1")
                      .arg(m_server ? QStringLiteral("row_order") : QStringLiteral("rowid")));
    query.addBindValue(number);
    if (!query.exec())
        qFatal("select: %s", qPrintable(query.lastError().text()));
    QList<CandidateRow> result;
    while (query.next()) {
        CandidateRow row;
        // Columns are copied by name in CandidateSchema order, so a row lines up with those built
        // by rowFromForm.
        for (int c = 0; c < Col::kColumnCount; ++c)
            row[c] = query.record().value(Col::columns()[c]);
        result << row;
    }
    return result;
}

int DatabaseFile::rowCount()
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT count(*) FROM tblCandidate")) || !query.next())
        qFatal("count: %s", qPrintable(query.lastError().text()));
    return query.value(0).toInt();
}

// --- Children --------------------------------------------------------------------------------

QJsonObject ChildResult::json() const
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Only the last line of stdout is parsed, so a child can print progress first and its JSON
    // result last; text that is not a JSON object yields an empty object.
    return QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last()).object();
}

QString ChildResult::describe() const
{
    return QStringLiteral("started %1, finished %2, %3 exit, code %4\nstdout: %5\nstderr: %6")
        .arg(started)
        .arg(finished)
        .arg(status == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"))
        .arg(exitCode)
        .arg(masked(out.right(2000)), masked(err.right(2000)));
}

QString program(const char *variable)
{
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty())
        qFatal("%s is not set; run the test through CTest", variable);
    return path;
}

ChildResult run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                const QByteArray &input, int timeoutMs)
{
    ChildResult result;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
    // A child that does not start within ten seconds returns with started false and every other
    // field left at its default.
    result.started = child.waitForStarted(10000);
    if (!result.started)
        return result;
    child.write(input);
    // Closing the write channel lets a child that reads stdin see end of input instead of waiting.
    child.closeWriteChannel();
    result.finished = child.waitForFinished(timeoutMs);
    // On timeout the child is killed and reaped, finished stays false, and whatever it printed is
    // still collected.
    if (!result.finished) {
        child.kill();
        child.waitForFinished();
    }
    result.status = child.exitStatus();
    result.exitCode = child.exitCode();
    result.out = child.readAllStandardOutput();
    result.err = child.readAllStandardError();
    return result;
}

namespace {

const QRegularExpression &fullNumber()
{
    // Matches three, two and four digits with optional dash or space between the groups, with no
    // digit on either side: "599-99-9999" and "599999999" match, "1599-99-9999" does not.
    static const QRegularExpression number(QStringLiteral("(?<![0-9])[0-9]{3}[- ]?[0-9]{2}[- ]?[0-9]{4}(?![0-9])"));
    return number;
}

}  // namespace

bool showsFullNumber(const QByteArray &text)
{
    return fullNumber().match(QString::fromUtf8(text)).hasMatch();
}

QString masked(const QByteArray &text)
{
    return QString::fromUtf8(text).replace(fullNumber(), QStringLiteral("<full number>"));
}

QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    // Hidden and system entries are included so that no file a child writes escapes the
    // comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QString name = QDir(folder).relativeFilePath(path);
        // Keys are relative paths, with directories marked by a trailing slash and an empty value;
        // QMap keeps them sorted, so two snapshots of a folder compare directly.
        if (it.fileInfo().isDir())
            entries.insert(name + QLatin1Char('/'), {});
        else
            entries.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return entries;
}

}  // namespace Reliability
