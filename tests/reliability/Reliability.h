#pragma once

#include "db/StoreLocation.h"
#include "record/Registration.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// What the reliability tests and their child program share: the trainees they write, the
// registration a generation stands for, and how a test runs and reads a child.
namespace Reliability {

// The number of trainee `index` of station `station` (station 0: the crash test).
QString numberFor(int station, int index);
// The one registration every station changes.
QString sharedNumber();
// Shared number `k` that several stations register at once (k < 100).
QString sharedNumber(int k);
// "k" for sharedNumber(k), so that a report never holds the number itself.
QString sharedIndexKey(const QString &number);

// A child's DB argument: a database file, or "server:" and a connection string.
StoreLocation locationOf(const QString &argument);

// Fills all 23 fields with a complete registration whose texts carry `generation`, so that
// a row mixing two saves cannot pass for either.
void fillForm(RegistrationForm &form, int generation);
// The row a save of fillForm(generation) under `number` stores.
CandidateRow expectedRow(const QString &number, int generation);
// The generation a stored row carries, or -1.
int generationOf(const CandidateRow &row);

// A plain connection of the test's own, as an outside tool would look at the file. Opening
// it rolls back what a killed writer left in its journal.
class DatabaseFile
{
public:
    explicit DatabaseFile(const QString &path);
    // The same look at the server's table (the integrity check is the server's own business).
    explicit DatabaseFile(const StoreLocation &location);
    ~DatabaseFile();
    DatabaseFile(const DatabaseFile &) = delete;
    DatabaseFile &operator=(const DatabaseFile &) = delete;

    QString integrityCheck();
    QList<CandidateRow> rows(const QString &number);
    int rowCount();

private:
    QString m_connection;
    bool m_server = false;
};

// One finished child process.
struct ChildResult
{
    bool started = false;
    bool finished = false;  // on its own, within the time given
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool exitedNormally() const { return started && finished && status == QProcess::NormalExit && exitCode == 0; }
    // The JSON object on the last line of standard output (empty when there is none).
    QJsonObject json() const;
    QString describe() const;
};

// The program built beside the tests, named by an environment variable of the test.
QString program(const char *variable);

// Runs a child to its end, feeding it `input`.
ChildResult run(const QString &program, const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                const QByteArray &input = {}, int timeoutMs = 60000);

// True when `text` shows a number of the ###-##-#### form with more than its last four
// digits.
bool showsFullNumber(const QByteArray &text);
// `text` with every such number hidden, for a test's own report.
QString masked(const QByteArray &text);

// Every file and folder below `folder`, with each file's bytes, to compare before and after.
QMap<QString, QByteArray> snapshot(const QString &folder);

}  // namespace Reliability
