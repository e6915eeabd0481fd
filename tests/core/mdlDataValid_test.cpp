/*
 * Drives the mdlDataValid validators through QTest data tables: each _data slot lists inputs with
 * the expected answer, and the slot of the same name replays each row. For validators that take
 * their text by reference, a row also gives the text they must leave behind. The rows pin down
 * several rules. A '#' stands for a digit not yet typed, and outer spaces are trimmed and written
 * back into the caller's string. The error messages are exact and come in a fixed order of
 * priority, and short stored dates are expanded.
 */
#include "validation/mdlDataValid.h"

#include <QTest>

using namespace mdlDataValid;

namespace {

// The messages are compared word for word, embedded line break included, so any change of wording
// in the validators must be copied here.
const QString kFaxMessage
    = QStringLiteral("Invalid fax number. Please re-enter number,\nincluding area code, or leave blank.");
const QString kWorkMessage
    = QStringLiteral("Invalid work phone number. Please re-enter number,\nincluding area code, or leave blank.");
const QString kSexInvalidMessage
    = QStringLiteral("Invalid value entered. Please enter 'm' for male, or 'f' for female.");
const QString kSexEmptyMessage = QStringLiteral("Please enter 'm' for male, or 'f' for female.");

// Rows of one-argument validators: the text given, the answer, and the text written back.
void addColumns()
{
    // These are the columns shared by the one-argument validators that change their text in place.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("after");
}

void addRow(const char *name, const QString &text, bool expected, const QString &after = {})
{
    // The default {} is a null QString, meaning the text must come back as given. An explicit ""
    // is empty but not null, so a row passing it expects the text emptied.
    QTest::newRow(name) << text << expected << (after.isNull() ? text : after);
}

}  // namespace

class mdlDataValidTest : public QObject
{
    Q_OBJECT

private slots:
    void isNumeric_data();
    void isNumeric();
    void trimSpaces_data();
    void trimSpaces();
    void ValidSocialNumber_data();
    void ValidSocialNumber();
    void ValidPhone_data();
    void ValidPhone();
    void ValidZip_data();
    void ValidZip();
    void ValidBirthDate_data();
    void ValidBirthDate();
    void ValidSex_data();
    void ValidSex();
    void CheckSexPhoneFax_data();
    void CheckSexPhoneFax();
    void CheckSexPhoneFaxTrimsItsArguments();
    void NormalizeDate_data();
    void NormalizeDate();
};

void mdlDataValidTest::isNumeric_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<bool>("expected");
    // Only the ASCII digits count. Signs, points, spaces, the '#' placeholder and an empty piece
    // all fail.
    QTest::newRow("digits") << "0123456789" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("placeholder") << "12#" << false;
    QTest::newRow("sign") << "-12" << false;
    QTest::newRow("decimal point") << "1.5" << false;
    QTest::newRow("inner space") << "1 2" << false;
    // A digit from another script fails too, so the check is narrower than QChar::isDigit.
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << false;
}

void mdlDataValidTest::isNumeric()
{
    QFETCH(QString, piece);
    QFETCH(bool, expected);
    QCOMPARE(mdlDataValid::isNumeric(piece), expected);
}

void mdlDataValidTest::trimSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("untouched") << "a b"
                               << "a b";
    QTest::newRow("both ends") << "  a b  "
                               << "a b";
    QTest::newRow("only spaces") << "   "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    // Only the space character is trimmed; tabs at either end survive, unlike QString::trimmed().
    QTest::newRow("tab kept") << "\ta\t"
                              << "\ta\t";
}

void mdlDataValidTest::trimSpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(mdlDataValid::trimSpaces(text), expected);
}

void mdlDataValidTest::ValidSocialNumber_data()
{
    addColumns();
    addRow("well formed", "123-45-6789", true);
    // A space is accepted between the pieces as well as a hyphen, but the whole must be exactly
    // eleven characters.
    addRow("spaces for hyphens", "123 45 6789", true);
    addRow("blank form", "###-##-####", false);
    addRow("last digit missing", "123-45-678#", false);
    addRow("first digit missing", "#23-45-6789", false);
    // Nine bare digits fail: without separators the length is wrong.
    addRow("nine digits", "123456789", false);
    addRow("empty", "", false);
    // Outer spaces are trimmed and the trimmed text written back, whether or not the number is
    // accepted.
    addRow("padded", "  123-45-6789  ", true, "123-45-6789");
    addRow("padded and blank", " ###-##-#### ", false, "###-##-####");
    addRow("twelve characters", "123-45-67890", false);
    // "12 -45-6789" has eleven characters and separators in place, yet fails because its first
    // piece holds a space.
    addRow("space inside a piece", "12 -45-6789", false);
    addRow("letters", "abc-de-fghi", false);
}

void mdlDataValidTest::ValidSocialNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QFETCH(QString, after);
    QCOMPARE(mdlDataValid::ValidSocialNumber(text), expected);
    QCOMPARE(text, after);
}

void mdlDataValidTest::ValidPhone_data()
{
    addColumns();
    // The untouched blank form is valid, so an empty phone field is allowed, but an empty string
    // is not.
    addRow("blank form", "### ###-####", true);
    addRow("empty", "", false);
    addRow("well formed", "123 456-7890", true);
    addRow("hyphen for space", "123-456-7890", true);
    // The fourth and eighth characters may be any separator at all.
    addRow("any separators", "123x456y7890", true);
    addRow("placeholder in exchange", "123 45#-7890", false);
    // Filling only the area code fails. The number must be wholly typed or wholly blank.
    addRow("area code only", "123 ###-####", false);
    addRow("placeholder in area code", "12# ###-####", false);
    addRow("placeholder in line", "123 456-789#", false);
    // A lone dash fails here, as any text of the wrong length does.
    addRow("dash", "-", false);
    addRow("too short", "123 456-789", false);
    addRow("too long", "123 456-78901", false);
    addRow("padded", "  123 456-7890 ", true, "123 456-7890");
    addRow("padded blank form", " ### ###-#### ", true, "### ###-####");
    addRow("space inside a piece", "1 3 456-7890", false);
}

void mdlDataValidTest::ValidPhone()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QFETCH(QString, after);
    QCOMPARE(mdlDataValid::ValidPhone(text), expected);
    QCOMPARE(text, after);
}

void mdlDataValidTest::ValidZip_data()
{
    addColumns();
    // Once anything is typed, the five-digit zip must be complete, while the extension may stay
    // blank.
    addRow("blank form", "#####-####", true);
    addRow("five digits, extension blank", "12345-####", true);
    addRow("zip+4", "12345-6789", true);
    addRow("placeholder in zip", "1234#-####", false);
    addRow("half extension", "12345-67##", false);
    // Without a hyphen any run of digits passes, whatever its length. Four '#' alone do not pass.
    addRow("five characters", "12345", true);
    addRow("nine digits", "123456789", true);
    addRow("four digits (no length test)", "1234", true);
    addRow("one digit (no length test)", "7", true);
    addRow("dash", "-", false);
    addRow("empty", "", false);
    addRow("extension placeholder only", "####", false);
    addRow("padded", "  12345-6789 ", true, "12345-6789");
    addRow("padded blank form", " #####-#### ", true, "#####-####");
    addRow("letters", "ABCDE-####", false);
}

void mdlDataValidTest::ValidZip()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QFETCH(QString, after);
    QCOMPARE(mdlDataValid::ValidZip(text), expected);
    QCOMPARE(text, after);
}

void mdlDataValidTest::ValidBirthDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    // This is the reason code the call leaves behind.
    QTest::addColumn<qint16>("reason");  // after the call, starting from 42
    QTest::addColumn<QString>("after");

    // The reason starts at 42 in every row. It must stay there unless the date is real but its
    // year is outside 1900 to 2099, where it must become 105.
    const qint16 unchanged = 42;
    const qint16 outside = 105;
    QTest::newRow("well formed") << "01/05/1964" << true << unchanged << "01/05/1964";
    QTest::newRow("leap day 2000") << "02/29/2000" << true << unchanged << "02/29/2000";
    QTest::newRow("leap day 1996") << "02/29/1996" << true << unchanged << "02/29/1996";
    // The accepted years run from 1900 to 2099 inclusive; a year on either side fails and sets the
    // code.
    QTest::newRow("first accepted") << "01/01/1900" << true << unchanged << "01/01/1900";
    QTest::newRow("last accepted") << "12/31/2099" << true << unchanged << "12/31/2099";
    QTest::newRow("month 13") << "13/05/1964" << false << unchanged << "13/05/1964";
    QTest::newRow("month 00") << "00/05/1964" << false << unchanged << "00/05/1964";
    QTest::newRow("day 00") << "01/00/1964" << false << unchanged << "01/00/1964";
    QTest::newRow("no 02/29/1999") << "02/29/1999" << false << unchanged << "02/29/1999";
    // Leap years follow the Gregorian rule: 1900 and 1800 have no leap day, 2000 has one.
    QTest::newRow("no 02/29/1900") << "02/29/1900" << false << unchanged << "02/29/1900";
    QTest::newRow("no 04/31") << "04/31/1964" << false << unchanged << "04/31/1964";
    QTest::newRow("no 02/30") << "02/30/1964" << false << unchanged << "02/30/1964";
    // The length must be ten; single-digit month and day are not padded here, as NormalizeDate
    // does.
    QTest::newRow("length 8") << "1/5/1964" << false << unchanged << "1/5/1964";
    QTest::newRow("blank form") << "##/##/####" << false << unchanged << "##/##/####";
    QTest::newRow("partial year") << "01/05/19##" << false << unchanged << "01/05/19##";
    // Trimmed, this is "1/05/1964x": ten characters, but a slash falls inside the month piece.
    QTest::newRow("slash in month piece") << " 1/05/1964x" << false << unchanged << "1/05/1964x";
    QTest::newRow("empty") << "" << false << unchanged << "";
    QTest::newRow("1899") << "12/31/1899" << false << outside << "12/31/1899";
    QTest::newRow("2100") << "01/01/2100" << false << outside << "01/01/2100";
    // An impossible date outside the range leaves the code untouched. The code is set only for
    // real dates beyond the year range.
    QTest::newRow("1800 leap rule still applies") << "02/29/1800" << false << unchanged << "02/29/1800";
    QTest::newRow("padded") << "  01/05/1964  " << true << unchanged << "01/05/1964";
    QTest::newRow("padded, outside") << " 12/31/1899 " << false << outside << "12/31/1899";
}

void mdlDataValidTest::ValidBirthDate()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QFETCH(qint16, reason);
    QFETCH(QString, after);
    qint16 code = 42;
    QCOMPARE(mdlDataValid::ValidBirthDate(text, code), expected);
    QCOMPARE(code, reason);
    QCOMPARE(text, after);
}

void mdlDataValidTest::ValidSex_data()
{
    addColumns();
    addRow("M", "M", true);
    addRow("F", "F", true);
    addRow("empty", "", false);
    // A lone space is trimmed to empty and the empty text written back.
    addRow("space", " ", false, "");
    // Case matters: only capital M and F pass.
    addRow("lower-case m", "m", false);
    addRow("lower-case f", "f", false);
    addRow("other letter", "X", false);
    addRow("padded", " F ", true, "F");
}

void mdlDataValidTest::ValidSex()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QFETCH(QString, after);
    QCOMPARE(mdlDataValid::ValidSex(text), expected);
    QCOMPARE(text, after);
}

void mdlDataValidTest::CheckSexPhoneFax_data()
{
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("fax");
    QTest::addColumn<QString>("expected");

    // The phone blank form is valid on its own, so only the field under test can fail.
    const QString blank = QStringLiteral("### ###-####");
    QTest::newRow("all fine, blank phones") << "F" << blank << blank << "good";
    // A lone '-' in either phone field counts as good here, although ValidPhone alone rejects it.
    QTest::newRow("fax dash") << "F" << blank << "-"
                              << "good";
    QTest::newRow("work dash") << "M"
                               << "-" << blank << "good";
    QTest::newRow("numbers given") << "M"
                                   << "703 555-1234"
                                   << "703 555-9999"
                                   << "good";
    QTest::newRow("fax invalid") << "M" << blank << "703 555-99##" << kFaxMessage;
    // An empty fax fails, unlike '-' or the blank form.
    QTest::newRow("fax empty text") << "M" << blank << "" << kFaxMessage;
    QTest::newRow("work invalid") << "M"
                                  << "12# ###-####" << blank << kWorkMessage;
    // The checks run sex, then work phone, then fax, and the first failure's message is returned.
    QTest::newRow("work outranks fax") << "M"
                                       << "12# ###-####"
                                       << "1" << kWorkMessage;
    QTest::newRow("sex empty") << "" << blank << blank << kSexEmptyMessage;
    // Spaces alone trim to empty and get the empty-sex message, not the invalid one.
    QTest::newRow("sex only spaces") << "  " << blank << blank << kSexEmptyMessage;
    QTest::newRow("sex empty outranks work") << ""
                                             << "12# ###-####" << blank << kSexEmptyMessage;
    QTest::newRow("sex invalid outranks both") << "X"
                                               << "12# ###-####"
                                               << "1" << kSexInvalidMessage;
    // Lower-case letters get the invalid message, not the empty one.
    QTest::newRow("lower-case m") << "m" << blank << blank << kSexInvalidMessage;
}

void mdlDataValidTest::CheckSexPhoneFax()
{
    QFETCH(QString, sex);
    QFETCH(QString, work);
    QFETCH(QString, fax);
    QFETCH(QString, expected);
    QCOMPARE(mdlDataValid::CheckSexPhoneFax(sex, work, fax), expected);
}

void mdlDataValidTest::CheckSexPhoneFaxTrimsItsArguments()
{
    // All three arguments are taken by reference and written back trimmed, the '-' fax included.
    QString sex = QStringLiteral(" M ");
    QString work = QStringLiteral("  703 555-1234 ");
    QString fax = QStringLiteral(" - ");
    QCOMPARE(mdlDataValid::CheckSexPhoneFax(sex, work, fax), QStringLiteral("good"));
    QCOMPARE(sex, QStringLiteral("M"));
    QCOMPARE(work, QStringLiteral("703 555-1234"));
    QCOMPARE(fax, QStringLiteral("-"));
}

void mdlDataValidTest::NormalizeDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Two slashes split month, day and year. Month and day are padded to two digits, and a
    // two-digit year gains 19 in front.
    QTest::newRow("short stored date") << "1/5/64"
                                       << "01/05/1964";
    QTest::newRow("already full") << "12/25/1970"
                                  << "12/25/1970";
    QTest::newRow("four-digit year") << "3/9/2001"
                                     << "03/09/2001";
    // Spaces around each piece are dropped before padding, so " 1 / 5 / 64 " becomes the same as
    // "1/5/64".
    QTest::newRow("pieces trimmed") << " 1 / 5 / 64 "
                                    << "01/05/1964";
    // Only a two-digit year is widened. Years of one or three digits pass through as they are.
    QTest::newRow("three-digit year kept") << "1/5/964"
                                           << "01/05/964";
    QTest::newRow("one-digit year kept") << "1/5/4"
                                         << "01/05/4";
    QTest::newRow("empty pieces") << "//"
                                  << "//";
    // Splitting stops at the second slash, so everything after it, slashes included, is taken as
    // the year.
    QTest::newRow("more slashes: the rest is the year") << "1/2/3/4"
                                                        << "01/02/3/4";
    // Fewer than two slashes leave the text as it is, apart from the trimming of outer spaces.
    QTest::newRow("one slash: unchanged") << "1/5"
                                          << "1/5";
    QTest::newRow("no slash: unchanged") << "19640105"
                                         << "19640105";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one slash, padded: trimmed only") << "  1/5 "
                                                     << "1/5";
}

void mdlDataValidTest::NormalizeDate()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(mdlDataValid::NormalizeDate(text), expected);
    // The argument is changed in place, so after the call it must equal the returned value.
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(mdlDataValidTest)
#include "mdlDataValid_test.moc"
