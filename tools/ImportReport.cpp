/*
 * Reports each import row's outcome, either as CSV records written to a report descriptor or,
 * without one, as plain lines on the standard error. When the standard error is a terminal, it
 * also shows a throttled progress line there. decided must come before row, because it fills the
 * action words that rows index by the Action's integer value. finish comes last: it clears
 * progress, writes the pending stderr lines and, for a report, appends the total records and
 * writes the buffer. Both outputs are buffered until past 64 KiB, and a failed report write is
 * kept in m_ok and returned by finish.
 */
#include "ImportReport.h"

#include "NewFile.h"
#include "Terminal.h"
#include "format/Csv.h"
#include "platform/Settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unistd.h>

using OfficerStore::Action;
using Terminal::printable;

namespace {

QString actionWord(const ActionWords &words, Action action)
{
    switch (action) {
    case Action::Added:
        return words.added;
    case Action::Changed:
        return words.changed;
    case Action::Unchanged:
        return words.unchanged;
    case Action::Superseded:
        return words.superseded;
    case Action::Skipped:
        return words.skipped;
    case Action::Refused:
        return words.refused;
    }
    // Reached only for a value outside the six listed actions, which then gets an empty word.
    return {};
}

// A number as the store keeps it, "123-45-6789".
bool isWholeNumber(const QString &number)
{
    // Exactly 11 characters, with dashes at positions 3 and 6 and ASCII digits elsewhere.
    // "123-45-6789" passes, while "123456789" fails on its length.
    if (number.size() != 11)
        return false;
    for (int i = 0; i < 11; ++i) {
        const char16_t c = number.at(i).unicode();
        if (i == 3 || i == 6 ? c != u'-' : (c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

}  // namespace

ActionWords actionWords(const OfficerStore::ImportTotals &totals)
{
    // Committed, dry run or rolled back give three wordings; "unchanged" and "refused" read the
    // same in all of them.
    if (totals.committed)
        return {QStringLiteral("added"),      QStringLiteral("changed"), QStringLiteral("unchanged"),
                QStringLiteral("superseded"), QStringLiteral("skipped"), QStringLiteral("refused")};
    if (totals.dryRun)
        return {QStringLiteral("would be added"),      QStringLiteral("would change"),     QStringLiteral("unchanged"),
                QStringLiteral("would be superseded"), QStringLiteral("would be skipped"), QStringLiteral("refused")};
    return {QStringLiteral("not added (rolled back)"),
            QStringLiteral("not changed (rolled back)"),
            QStringLiteral("unchanged"),
            QStringLiteral("not superseded (rolled back)"),
            QStringLiteral("skipped"),
            QStringLiteral("refused")};
}

ImportReport::ImportReport(int reportFd, qint64 size)
    : m_fd(reportFd), m_size(size), m_terminal(::isatty(STDERR_FILENO) == 1)
{
    m_clock.start();
    // The header is written only for a report, with CRLF line ends like every record after it.
    if (m_fd >= 0)
        m_buffer += "line,number,action,reason\r\n";
}

void ImportReport::decided(const OfficerStore::ImportTotals &totals)
{
    clearProgress();
    m_words = actionWords(totals);
    for (const Action action :
         {Action::Added, Action::Changed, Action::Unchanged, Action::Superseded, Action::Skipped, Action::Refused}) {
        const QString word = actionWord(m_words, action);
        // Each word is kept twice: as plain UTF-8 for stderr lines, and as an already encoded CSV
        // field so the fast path below appends bytes without encoding per row. The reset makes a
        // second decided replace the words rather than append to them.
        m_plainWords[int(action)] = word.toUtf8();
        m_fieldWords[int(action)].resize(0);
        Csv::appendField(m_fieldWords[int(action)], Csv::Field::of(word));
    }
}

void ImportReport::row(const OfficerStore::RowOutcome &outcome)
{
    // A terminal shows the rows that need the officer, below the summary's counts.
    if (m_fd < 0 && m_terminal && outcome.action != Action::Refused)
        return;
    // Nearly every row: a whole number and no reason. Its line is written as bytes, the same
    // bytes as below: the masked number holds nothing to escape or quote.
    if (outcome.reason.isEmpty() && isWholeNumber(outcome.number)) {
        // Room for any 64-bit integer, which takes at most 20 characters with its sign.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, outcome.line).ptr;
        if (m_fd >= 0) {
            m_buffer.append(digits, end - digits);
            m_buffer += ',';
            Privacy::appendMaskedNumber(m_buffer, outcome.number);
            m_buffer += ',';
            m_buffer += m_fieldWords[int(outcome.action)];
            // The empty reason is written as a quoted empty field.
            m_buffer += ",\"\"\r\n";
            // Writes only once the buffer passes 64 KiB.
            flush(false);
            return;
        }
        m_lines += "line ";
        m_lines.append(digits, end - digits);
        m_lines += ": ";
        Privacy::appendMaskedNumber(m_lines, outcome.number);
        m_lines += ' ';
        m_lines += m_plainWords[int(outcome.action)];
        m_lines += '\n';
        if (m_lines.size() > 64 * 1024)
            flushLines();
        return;
    }
    // A long text in the number's column is cut: the report names the row, not the value.
    const QString number = Privacy::maskNumber(outcome.number.left(40));
    const QString action = actionWord(m_words, outcome.action);
    if (m_fd >= 0) {
        // A report is read in a spreadsheet too: no cell of it may run as a formula.
        Csv::appendRecord(m_buffer,
                          {Csv::Field::of(QString::number(outcome.line)), Csv::Field::of(printable(number)),
                           Csv::Field::of(action), Csv::Field::of(outcome.reason)},
                          true);
        flush(false);
        return;
    }
    QString line = QStringLiteral("line %1: %2 %3\n").arg(outcome.line).arg(printable(number), action);
    if (!outcome.reason.isEmpty())
        line.insert(line.size() - 1, QStringLiteral(": ") + printable(outcome.reason));
    // The standard error is unbuffered: a write per row cost more than the row's checks.
    m_lines += line.toUtf8();
    if (m_lines.size() > 64 * 1024)
        flushLines();
}

void ImportReport::flushLines()
{
    // Stderr write results do not affect m_ok.
    std::fwrite(m_lines.constData(), 1, size_t(m_lines.size()), stderr);
    m_lines.resize(0);
}

void ImportReport::progress(qint64 rows, qint64 bytesRead)
{
    // Redraws at most every 250 ms, and only on a terminal.
    if (!m_terminal || m_clock.elapsed() - m_lastShown < 250)
        return;
    m_lastShown = m_clock.elapsed();
    // The 1 ms floor keeps rows/s finite. 5000 rows after 2 s gives "5000 rows, 2500 rows/s".
    const double seconds = std::max(0.001, double(m_clock.elapsed()) / 1000.0);
    QString text = QStringLiteral("\r%1 rows, %2 rows/s").arg(rows).arg(qint64(double(rows) / seconds));
    if (m_size > 0)
        text += QStringLiteral(", %1%").arg(qMin<qint64>(100, bytesRead * 100 / m_size));
    // "\r" returns to the line's start and ESC[K erases the rest, so a shorter line leaves no old
    // digits.
    const QByteArray bytes = text.toUtf8() + "\x1b[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    m_shown = true;
}

void ImportReport::clearProgress()
{
    if (m_shown) {
        std::fputs("\r\x1b[K", stderr);
        m_shown = false;
    }
}

bool ImportReport::finish(const OfficerStore::ImportTotals &totals, const QString &result)
{
    clearProgress();
    flushLines();
    // Without a report there is nothing more to write, and the result is true.
    if (m_fd < 0)
        return true;
    const ActionWords words = actionWords(totals);
    const std::pair<QString, qint64> counts[] = {{QStringLiteral("rows"), totals.rows},
                                                 {words.added, totals.added},
                                                 {words.changed, totals.changed},
                                                 {words.unchanged, totals.unchanged},
                                                 {words.skipped, totals.skipped},
                                                 {QStringLiteral("skipped with other values"), totals.skippedDiffering},
                                                 {words.refused, totals.refused},
                                                 {words.superseded, totals.superseded},
                                                 {QStringLiteral("stored"), totals.stored}};
    // Each total takes the same four columns as a row: "total", an empty number cell, the label
    // and the count.
    for (const auto &[name, count] : counts)
        Csv::appendRecord(m_buffer,
                          {Csv::Field::of(QStringLiteral("total")), Csv::Field::nullField(), Csv::Field::of(name),
                           Csv::Field::of(QString::number(count))},
                          true);
    Csv::appendRecord(m_buffer,
                      {Csv::Field::of(QStringLiteral("total")), Csv::Field::nullField(),
                       Csv::Field::of(QStringLiteral("result")), Csv::Field::of(result)},
                      true);
    // Forces the write even under 64 KiB; false if this or any earlier report write failed.
    return flush(true) && m_ok;
}

bool ImportReport::flush(bool always)
{
    if (always || m_buffer.size() > 64 * 1024) {
        // A failure clears m_ok for good, and the buffer is dropped either way.
        if (!writeAll(m_fd, m_buffer.constData(), m_buffer.size()))
            m_ok = false;
        m_buffer.resize(0);  // keeps its capacity
    }
    return m_ok;
}
