// reliability-station: the child process of the reliability tests. Each subcommand runs the
// product's own code (the store and save the control uses, or the real control on the
// offscreen platform) and reports on standard output. Numbers are never printed in full.
//
// DB is a database file, or "server:" followed by a connection string.
//
//   reliability-station save-loop DB COUNT FIRST_GENERATION
//       changes the registrations of station 0's trainees 0..COUNT-1 in turn, for ever, as
//       the control does (look-up, load, change, save); prints "ready", then "begin I G"
//       before and "done I G" after each save, until it is killed
//   reliability-station station DB STATION COUNT ROUNDS [SHARED]
//       waits for a line on standard input, then registers trainees 0..COUNT-1 of STATION,
//       changes each of them ROUNDS-1 times and changes the shared registration once per
//       round; prints one JSON summary. With SHARED (a count), each round also registers or
//       changes the shared numbers 0..SHARED-1 (registered by whichever station comes first)
//   reliability-station login [--configure FOLDER | --server CONNINFO] NUMBER [STEP...]
//       the real usrLogin: enters NUMBER, then runs each STEP (a button's name, which must
//       be visible; FIELD=TEXT; or "wait" for a line on standard input); prints the members
//       and the finished screen's lines as JSON
//   reliability-station lock DB
//       holds an exclusive lock on DB until it is killed; prints "locked" once it has it

#include "Reliability.h"

#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"

#include <prjDaro/usrLogin.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// One line, written at once and unbuffered, so that a kill never leaves half of it.
void say(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

void waitForLine()
{
    std::string line;
    std::getline(std::cin, line);
}

int usage()
{
    std::fputs("usage: reliability-station save-loop DB COUNT FIRST_GENERATION\n"
               "       reliability-station station DB STATION COUNT ROUNDS\n"
               "       reliability-station login [--configure FOLDER] NUMBER [STEP...]\n"
               "       reliability-station lock DB\n",
               stderr);
    return 2;
}

int saveLoop(const QString &path, int count, int generation)
{
    say(QStringLiteral("ready"));
    for (int k = 0;; ++k, ++generation) {
        const int index = k % count;
        const QString number = Reliability::numberFor(0, index);
        try {
            clsDatabaseAccess store(Reliability::locationOf(path));
            store.setSocialNumber(number);
            if (!store.found()) {
                say(QStringLiteral("lost %1").arg(index));
                return 3;
            }
            FormValues form;
            LoadRegistration(store, form);
            Reliability::fillForm(form, generation);
            store.setEditExisting(-1);
            say(QStringLiteral("begin %1 %2").arg(index).arg(generation));
            const bool saved = SaveRegistration(store, number, form);
            say(QStringLiteral("%1 %2 %3").arg(saved ? "done" : "failed").arg(index).arg(generation));
        } catch (const std::exception &error) {
            say(QStringLiteral("error %1").arg(QString::fromLocal8Bit(error.what())));
            return 4;
        }
    }
}

// One station at work: every call that may wait for another station's lock is timed.
class Station
{
public:
    Station(QString path, int station) : m_path(std::move(path)), m_station(station) { }

    // Registers (first) or changes the registration of `index` (-1: the shared one; below -1:
    // shared number -2 - index, registered by whoever comes first).
    void save(int index, int generation, bool first)
    {
        const bool race = index < -1;
        const QString number = race ? Reliability::sharedNumber(-2 - index)
            : index < 0             ? Reliability::sharedNumber()
                                    : Reliability::numberFor(m_station, index);
        const QString key = QString::number(index);
        // A registration that timed out has nothing to change.
        if (index >= 0 && !first && !m_saved.contains(key))
            return;
        ++m_operations;
        std::unique_ptr<clsDatabaseAccess> store;
        bool found = false;
        FormValues form;
        if (!timed("open", index, [&] { store = std::make_unique<clsDatabaseAccess>(Reliability::locationOf(m_path)); })
            || !timed("look-up", index, [&] {
                   store->setSocialNumber(number);
                   found = store->found();
               }))
            return;
        if (!race && found == first) {
            m_failures.append(QJsonObject{{"what", found ? "already registered" : "lost"}, {"index", index}});
            return;
        }
        if (found && !timed("load", index, [&] { LoadRegistration(*store, form); }))
            return;
        Reliability::fillForm(form, generation);
        store->setEditExisting(found ? -1 : 0);
        SaveOutcome outcome = SaveOutcome::Failed;
        QElapsedTimer saveTimer;
        saveTimer.start();
        if (!timed("save", index, [&] { outcome = saveRegistration(*store, number, form); }))
            return;
        // Another station saved the number between this one's look-up and its save: told, and
        // nothing written, as the control shows it to the trainee.
        if (outcome == SaveOutcome::Changed) {
            ++m_changedMeanwhile;
            return;
        }
        if (outcome == SaveOutcome::Saved)
            m_saveMs.append(double(saveTimer.nsecsElapsed()) / 1e6);
        if (outcome != SaveOutcome::Saved) {
            m_failures.append(QJsonObject{{"what", "save"}, {"index", index}, {"elapsedMs", m_lastElapsed}});
            return;
        }
        if (race)
            m_raced[number].append(generation);
        else if (index < 0)
            m_shared.append(generation);
        else
            m_saved[key] = generation;
    }

    QJsonObject summary() const
    {
        QJsonObject raced;
        for (auto it = m_raced.cbegin(); it != m_raced.cend(); ++it)
            raced[Reliability::sharedIndexKey(it.key())] = it.value();
        return {{"station", m_station},       {"operations", m_operations},
                {"longestWaitMs", m_longest}, {"longestWhat", m_longestWhat},
                {"failures", m_failures},     {"saved", m_saved},
                {"shared", m_shared},         {"raced", raced},
                {"saveMs", m_saveMs},         {"changedMeanwhile", m_changedMeanwhile}};
    }

private:
    template<typename Call> bool timed(const char *what, int index, Call call)
    {
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        QString error;
        try {
            call();
        } catch (const std::exception &e) {
            ok = false;
            error = QString::fromLocal8Bit(e.what());
        }
        m_lastElapsed = timer.elapsed();
        if (m_lastElapsed > m_longest) {
            m_longest = m_lastElapsed;
            m_longestWhat = QString::fromLatin1(what);
        }
        if (!ok)
            m_failures.append(
                QJsonObject{{"what", what}, {"index", index}, {"elapsedMs", m_lastElapsed}, {"error", error}});
        return ok;
    }

    QString m_path;
    int m_station;
    int m_operations = 0;
    int m_changedMeanwhile = 0;
    qint64 m_longest = 0;
    qint64 m_lastElapsed = 0;
    QString m_longestWhat;
    QJsonArray m_failures;
    QJsonObject m_saved;
    QJsonArray m_shared;
    QMap<QString, QJsonArray> m_raced;

public:
    QJsonArray m_saveMs;  // every successful save's time, for the percentiles
};

int station(const QString &path, int stationNumber, int count, int rounds, int shared = 0)
{
    say(QStringLiteral("ready"));
    waitForLine();
    Station s(path, stationNumber);
    for (int round = 0; round < rounds; ++round) {
        for (int index = 0; index < count; ++index)
            s.save(index, round, round == 0);
        s.save(-1, stationNumber * 1000 + round, false);
        for (int k = 0; k < shared; ++k)
            s.save(-2 - k, stationNumber * 1000 + round, false);
    }
    say(QString::fromUtf8(QJsonDocument(s.summary()).toJson(QJsonDocument::Compact)));
    return 0;
}

// Answers every box as the trainee would go on: OK, or Yes.
class AnsweringBox : public MessageBoxInterface
{
public:
    QJsonArray texts;
    Answer show(QWidget *, const QString &, const QString &text, Icon, Buttons buttons) override
    {
        texts.append(text);
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Yes;
    }
};

int login(const QString &number, const QStringList &steps)
{
    QWidget window;
    auto *control = new usrLogin(&window);
    (new QVBoxLayout(&window))->addWidget(control);
    AnsweringBox boxes;
    control->setMessageBox(&boxes);
    window.show();
    QApplication::processEvents();

    QString stoppedAt;
    const auto press = [&](const QString &name) {
        auto *button = control->findChild<QPushButton *>(name);
        if (!button || !button->isVisibleTo(control))
            return false;
        button->click();
        QApplication::processEvents();
        // The store answers on its own thread, through the event loop.
        while (control->isBusy()) {
            QApplication::processEvents();
            QThread::msleep(2);
        }
        return true;
    };
    control->findChild<QLineEdit *>(QStringLiteral("mskSocial"))->setText(number);
    press(QStringLiteral("cmdOKSocial"));
    for (const QString &step : steps) {
        if (step == QLatin1String("wait")) {
            say(QStringLiteral("waiting"));
            waitForLine();
        } else if (const qsizetype eq = step.indexOf(QLatin1Char('=')); eq > 0) {
            // A text field, or a pick list's editable text.
            auto *field = control->findChild<QLineEdit *>(step.left(eq));
            auto *list = field ? nullptr : control->findChild<QComboBox *>(step.left(eq));
            if (list && list->isEnabled()) {
                list->setEditText(step.mid(eq + 1));
                continue;
            }
            if (!field || !field->isEnabled()) {
                stoppedAt = step.left(eq);
                break;
            }
            field->setText(step.mid(eq + 1));
        } else if (!press(step)) {
            stoppedAt = step;
            break;
        }
    }
    const auto line = [&](const char *name) {
        auto *label = control->findChild<QLabel *>(QString::fromLatin1(name));
        return label && label->isVisibleTo(control) ? label->text() : QString();
    };
    const QJsonObject members{
        {"mstrSocialNumber", Privacy::maskNumber(control->mstrSocialNumber)},
        {"mblnGo", control->mblnGo},
        {"mblnExam", control->mblnExam},
        {"mstrLoginName", control->mstrLoginName},
        {"lblNotify", line("lblNotify")},
        {"lblM", line("lblM")},
        {"lblError", line("lblError")},
        {"messages", boxes.texts},
        {"stoppedAt", stoppedAt},
    };
    control->setMessageBox(nullptr);
    say(QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
    return 0;
}

int lock(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        say(QStringLiteral("error"));
        return 1;
    }
    say(QStringLiteral("locked"));
    for (;;)
        ::pause();
}

}  // namespace

int main(int argc, char *argv[])
{
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "login") {
        QApplication app(argc, argv);
        QStringList args = app.arguments().mid(2);
        if (args.size() >= 2 && args.first() == QLatin1String("--configure")) {
            args.removeFirst();
            Settings::setDatabaseFolder(args.takeFirst());
        } else if (args.size() >= 2 && args.first() == QLatin1String("--server")) {
            args.removeFirst();
            Settings::setDatabaseServer(args.takeFirst());
        }
        if (args.isEmpty())
            return usage();
        const QString number = args.takeFirst();
        return login(number, args);
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    if (command == "save-loop" && args.size() == 3)
        return saveLoop(args[0], args[1].toInt(), args[2].toInt());
    if (command == "station" && (args.size() == 4 || args.size() == 5))
        return station(args[0], args[1].toInt(), args[2].toInt(), args[3].toInt(),
                       args.size() == 5 ? args[4].toInt() : 0);
    if (command == "lock" && args.size() == 1)
        return lock(args[0]);
    return usage();
}
