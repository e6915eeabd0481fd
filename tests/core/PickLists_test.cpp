/*
 * Pins the pick lists that the entry form draws on. The tests cover their sizes, their first and
 * last entries, their exact contents through a SHA-1 fingerprint, chosen entries by position, and
 * the shape of the position and state lists. Every case reads a list through pickListEntries(),
 * and countsAndEnds also checks that repeated calls return the same object. The data-driven slots
 * pair with a _data function whose row tag names the case.
 */
#include "entry/PickLists.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <map>

// Registering PickListId as a metatype lets it serve as a QTest column type and be read back with
// QFETCH.
Q_DECLARE_METATYPE(PickListId)

class PickListsTest : public QObject
{
    Q_OBJECT

private slots:
    void countsAndEnds_data();
    void countsAndEnds();
    void entriesUnchanged_data();
    void entriesUnchanged();
    void spelling_data();
    void spelling();
    void positionCodes();
    void positionDuplicateTitles();
    void stateCodes();
};

void PickListsTest::countsAndEnds_data()
{
    QTest::addColumn<PickListId>("list");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    QTest::newRow("race") << PickListId::Race << 6 << "No Response"
                          << "Hispanic";
    QTest::newRow("status") << PickListId::Stat << 5 << "No Response"
                            << "Disaster Reservist";
    QTest::newRow("org type") << PickListId::TyOrg << 5 << "No Response"
                              << "Disaster Reservist";
    QTest::newRow("jurisdiction") << PickListId::Juris << 10 << "No Response"
                                  << "NDER/IMA";
    QTest::newRow("state") << PickListId::State << 62 << "AA"
                           << "WY";
    // The position list ends with its "000" entry after the highest code, which is why
    // positionCodes treats the closing entry apart.
    QTest::newRow("position") << PickListId::CurPos << 288 << "080 FEDERAL EMPLOYEE"
                              << "000 No Response";
}

void PickListsTest::countsAndEnds()
{
    QFETCH(PickListId, list);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);

    // Held as a reference, so the address check below compares the actual list objects.
    const QStringList &entries = pickListEntries(list);
    QCOMPARE(entries.size(), count);
    QCOMPARE(entries.first(), first);
    QCOMPARE(entries.last(), last);
    // The same list object every time: the combo boxes and the record check share it.
    QCOMPARE(&pickListEntries(list), &entries);
}

// Stored records refer to entries by position or code, so not one character may change. The
// fingerprints were taken of the entries, one per line, as the form shows them.
void PickListsTest::entriesUnchanged_data()
{
    QTest::addColumn<PickListId>("list");
    QTest::addColumn<QByteArray>("sha1");

    QTest::newRow("race") << PickListId::Race << QByteArray("5a584eff2c7a9942a1320c819ae69fffdb0584b7");
    QTest::newRow("status") << PickListId::Stat << QByteArray("6a60d884b3fe55316b569aa6d021c195a99e1599");
    QTest::newRow("org type") << PickListId::TyOrg << QByteArray("caefcecfc3584b2641497ef1c6b0c1d3ea9af6aa");
    QTest::newRow("jurisdiction") << PickListId::Juris << QByteArray("13ab144ad06d0ac373156bc860bc48902ae36992");
    // The state lists store the code itself, not its position: adding codes changes no record.
    QTest::newRow("state") << PickListId::State << QByteArray("f53e072a30470c19fde710c9fd3657b54f905d02");
    QTest::newRow("position") << PickListId::CurPos << QByteArray("99995e8f7ee3f4d948ce03aabac321dfa1853ac1");
}

void PickListsTest::entriesUnchanged()
{
    QFETCH(PickListId, list);
    QFETCH(QByteArray, sha1);

    // Entries are joined with '\n' and no trailing newline, then hashed as UTF-8. Any change to
    // spelling, order or count changes the fingerprint; toHex gives lower-case hex to match the
    // stored text.
    const QByteArray joined = pickListEntries(list).join(QLatin1Char('\n')).toUtf8();
    QCOMPARE(QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toHex(), sha1);
}

void PickListsTest::spelling_data()
{
    QTest::addColumn<PickListId>("list");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("entry");

    // Positions are zero-based, so "race 1" is the second entry.
    QTest::newRow("race 1") << PickListId::Race << 1 << "American Indian, Alaskan Native";
    QTest::newRow("status 3") << PickListId::Stat << 3 << "Volunteer";
    QTest::newRow("org type 2") << PickListId::TyOrg << 2 << "Volunteer/Call";
    QTest::newRow("Villiage") << PickListId::Juris << 3 << "City/Town/Villiage";
    QTest::newRow("ZUZE") << PickListId::Juris << 8 << "ZUZE Employee";
    QTest::newRow("NDER") << PickListId::Juris << 9 << "NDER/IMA";
    QTest::newRow("MAPSHAL") << PickListId::CurPos << 16 << "113 ASST FIRE MAPSHAL";
    QTest::newRow("COUNTYATTY") << PickListId::CurPos << 43 << "141 COUNTYATTY";
    QTest::newRow("ADMINSTRAT") << PickListId::CurPos << 46 << "144 DEPUTY ADMINSTRAT";
    QTest::newRow("FIRE CAPTAIN") << PickListId::CurPos << 75 << "173 FIRE CAPTAIN";
    QTest::newRow("OFIC") << PickListId::CurPos << 220 << "549 DAM SFTY OFIC";
    QTest::newRow("CHAPLIN") << PickListId::CurPos << 244 << "573 CHAPLIN";
    QTest::newRow("ENFORCE.OFC") << PickListId::CurPos << 249 << "578 LAW ENFORCE.OFC";
}

void PickListsTest::spelling()
{
    QFETCH(PickListId, list);
    QFETCH(int, position);
    QFETCH(QString, entry);

    // value() returns an empty QString past the end, so a short list fails this comparison instead
    // of reading out of range.
    QCOMPARE(pickListEntries(list).value(position), entry);
}

void PickListsTest::positionCodes()
{
    const QStringList &entries = pickListEntries(PickListId::CurPos);
    // Three digits, one space, then a title that starts with a non-space character.
    static const QRegularExpression shape(QStringLiteral("^(\\d{3}) \\S.*$"));

    QSet<QString> codes;
    int previous = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &entry = entries.at(i);
        const QRegularExpressionMatch match = shape.match(entry);
        QVERIFY2(match.hasMatch(), qPrintable(entry));
        // Entries are at most 27 characters, and the any_of check at the end requires at least one
        // of exactly 27, so the limit is tight.
        QVERIFY2(entry.size() <= 27, qPrintable(entry));
        const QString code = match.captured(1);
        // Codes are unique across every entry, the closing one included.
        QVERIFY2(!codes.contains(code), qPrintable(entry));
        codes.insert(code);
        // The last entry is left out of the rising-order and capitals checks, so previous ends as
        // the last code before it, which must be 617.
        if (i + 1 < entries.size()) {
            // Rising codes, and the title in capitals; only the closing entry differs.
            QVERIFY2(code.toInt() > previous, qPrintable(entry));
            QCOMPARE(entry, entry.toUpper());
            previous = code.toInt();
        }
    }
    QCOMPARE(previous, 617);
    // These codes must be absent even though they fall inside the rising range.
    for (const char *gap : {"082", "129", "504"})
        QVERIFY(!codes.contains(QLatin1String(gap)));
    QVERIFY(std::any_of(entries.cbegin(), entries.cend(), [](const QString &e) { return e.size() == 27; }));
}

void PickListsTest::positionDuplicateTitles()
{
    std::map<QString, QStringList> byTitle;
    for (const QString &entry : pickListEntries(PickListId::CurPos))
        byTitle[entry.mid(4)].append(entry.left(3));

    std::map<QString, QStringList> duplicates;
    for (const auto &[title, codes] : byTitle)
        if (codes.size() > 1)
            duplicates[title] = codes;

    const std::map<QString, QStringList> expected = {
        {QStringLiteral("ELECTRICAL ENGINEER"), {QStringLiteral("161"), QStringLiteral("162")}},
        {QStringLiteral("MILITARY SUPPORT OFC"), {QStringLiteral("510"), QStringLiteral("561")}},
        {QStringLiteral("RADIATION PHYSICIST"), {QStringLiteral("523"), QStringLiteral("572")}},
    };
    // The map keeps titles sorted, so only titles with two or more codes count, and exactly these
    // three.
    QVERIFY(duplicates == expected);
}

void PickListsTest::stateCodes()
{
    const QStringList &states = pickListEntries(PickListId::State);
    // 62 entries: the 50 codes in kStates plus the 12 extras checked last. Because entries are
    // also unique, the list holds exactly those codes.
    QCOMPARE(states.size(), 62);

    static const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
    // Each entry is two capital letters, and the strict less-than against the one before keeps the
    // list sorted with no repeats.
    for (qsizetype i = 0; i < states.size(); ++i) {
        QVERIFY2(code.match(states.at(i)).hasMatch(), qPrintable(states.at(i)));
        if (i > 0)
            QVERIFY2(states.at(i - 1) < states.at(i), qPrintable(states.at(i)));  // sorted, no repeats
    }
    // Every state; these six were missing once.
    for (const char *added : {"IA", "ID", "NE", "NM", "RI", "WY"})
        QVERIFY2(states.contains(QLatin1String(added)), added);
    static const char *const kStates[]
        = {"AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS", "KY",
           "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND",
           "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};
    // Guards the array literal, so a dropped or duplicated initializer is caught instead of
    // shrinking the check.
    QCOMPARE(std::size(kStates), size_t(50));
    for (const char *state : kStates)
        QVERIFY2(states.contains(QLatin1String(state)), state);
    for (const char *extra : {"DC", "AA", "AE", "AP", "AS", "CM", "GU", "MP", "PP", "PR", "TT", "VI"})
        QVERIFY2(states.contains(QLatin1String(extra)), extra);
}

QTEST_GUILESS_MAIN(PickListsTest)
#include "PickLists_test.moc"
