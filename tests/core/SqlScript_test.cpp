// SQL files cut into statements as psql cuts them, and psql's variables put in as psql puts them.

#include "db/SqlScript.h"

#include <QTest>

// Each split row runs with the one variable role set to o"k', so a row can show how both quotings
// of a variable come out.
class SqlScriptTest : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");

        QTest::newRow("two") << "CREATE TABLE a (x TEXT);\nCREATE INDEX i ON a (x);"
                             << QStringList{"CREATE TABLE a (x TEXT)", "CREATE INDEX i ON a (x)"};
        // Blanks around a statement are trimmed, and a last statement with no closing ; is still
        // kept.
        QTest::newRow("last without ;") << "SELECT 1;\n  SELECT 2  \n" << QStringList{"SELECT 1", "SELECT 2"};
        // Comments and the empty statements between ;; leave nothing behind, so the list is empty.
        QTest::newRow("comments only") << "-- nothing here;\n/* nor; here */\n;;" << QStringList{};
        QTest::newRow("; in a line comment") << "SELECT 1 -- a; b\n;" << QStringList{"SELECT 1"};
        QTest::newRow("nested block comment") << "SELECT /* a /* b; */ c; */ 1;" << QStringList{"SELECT   1"};
        QTest::newRow("; in a text") << "SELECT 'a;b', 'it''s;';" << QStringList{"SELECT 'a;b', 'it''s;'"};
        QTest::newRow("escaped text") << "SELECT E'a\\';b';" << QStringList{"SELECT E'a\\';b'"};
        QTest::newRow("a name holding ;") << "SELECT 1 AS \"a;\"\"b\";" << QStringList{"SELECT 1 AS \"a;\"\"b\""};
        QTest::newRow("dollar body")
            << "CREATE FUNCTION f() RETURNS int AS $body$\nBEGIN RETURN 1; END $body$ LANGUAGE plpgsql;\nSELECT 2;"
            << QStringList{"CREATE FUNCTION f() RETURNS int AS $body$\nBEGIN RETURN 1; END $body$ LANGUAGE plpgsql",
                           "SELECT 2"};
        QTest::newRow("anonymous body with -- inside")
            << "DO $$ BEGIN -- x;\n PERFORM 1; END $$;" << QStringList{"DO $$ BEGIN -- x;\n PERFORM 1; END $$"};
        // $1 opens no dollar body, so the ; after it still ends the first statement.
        QTest::newRow("a parameter is no dollar quote")
            << "PREPARE p AS SELECT $1; SELECT 3;" << QStringList{"PREPARE p AS SELECT $1", "SELECT 3"};
        // The :: of a cast is left alone rather than read as the start of a variable.
        QTest::newRow("a cast is no variable") << "SELECT 1::text;" << QStringList{"SELECT 1::text"};
        // With role = o"k', :"role" doubles the inner " to give "o""k'", and :'role' doubles the
        // inner ' to give 'o"k'''.
        QTest::newRow("variables") << "GRANT SELECT ON t TO :\"role\"; SELECT :'role';"
                                   << QStringList{"GRANT SELECT ON t TO \"o\"\"k'\"", "SELECT 'o\"k'''"};
        QTest::newRow("a variable inside a text stays") << "SELECT ':\"role\"';" << QStringList{"SELECT ':\"role\"'"};
    }

    void split()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        // The variable map is the only place :"…" and :'…' are looked up.
        const SqlScript::Result result = SqlScript::split(script, {{QStringLiteral("role"), QStringLiteral("o\"k'")}});
        QCOMPARE(result.error, QString());
        QCOMPARE(result.statements, statements);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("open text") << "SELECT 'a;"
                                   << "a quote ' is not closed";
        QTest::newRow("open body") << "DO $x$ BEGIN END;"
                                   << "a body $x$ is not closed";
        QTest::newRow("open comment") << "SELECT 1; /* a"
                                      << "a comment /* is not closed";
        QTest::newRow("unknown variable") << "GRANT ALL ON t TO :\"who\";"
                                          << "the script needs the variable who";
    }

    // Nothing is run of a script that cannot be read whole.
    void refused()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        // Only role is known here, so a script that asks for who is refused.
        const SqlScript::Result result = SqlScript::split(script, {{QStringLiteral("role"), QStringLiteral("r")}});
        QCOMPARE(result.error, error);
        // Even a statement that was complete before the fault, like the SELECT 1 before an open
        // comment, is not returned.
        QVERIFY(result.statements.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SqlScriptTest)
#include "SqlScript_test.moc"
