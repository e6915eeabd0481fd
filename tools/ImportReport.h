#pragma once

#include "officer/OfficerStore.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <array>

// What a row's action is called, once the import's fate is known: nothing is called added
// that was not stored.
struct ActionWords
{
    QString added, changed, unchanged, superseded, skipped, refused;
};

// The words for the import `totals` describe: done, a dry run's or rolled back.
ActionWords actionWords(const OfficerStore::ImportTotals &totals);

// Writes the outcome of every row of an import to a CSV report, or to the standard error: there
// every row, or on a terminal only the refused ones, below a progress line. The rows come once
// the import's fate is known.
class ImportReport : public OfficerStore::ImportObserver
{
public:
    // A report file on `reportFd`, or the standard error with -1; `size` is the input's size
    // in bytes for the progress line (0 when unknown).
    ImportReport(int reportFd, qint64 size);

    void decided(const OfficerStore::ImportTotals &totals) override;
    void row(const OfficerStore::RowOutcome &outcome) override;
    void progress(qint64 rows, qint64 bytesRead) override;

    // Takes the progress line off the terminal, before another message.
    void clearProgress();
    // Writes the report's totals and `result` and everything still held; false when the report
    // file could not be written.
    bool finish(const OfficerStore::ImportTotals &totals, const QString &result);

private:
    void flushLines();
    bool flush(bool always);

    int m_fd;
    qint64 m_size;
    bool m_terminal;
    bool m_shown = false;
    bool m_ok = true;
    ActionWords m_words;
    // Each action's word as the standard error's lines and as the report's field write it.
    std::array<QByteArray, 6> m_plainWords;
    std::array<QByteArray, 6> m_fieldWords;
    QElapsedTimer m_clock;
    qint64 m_lastShown = -1000;  // the first call shows the line at once
    QByteArray m_buffer;  // the report file's
    QByteArray m_lines;  // the standard error's
};
