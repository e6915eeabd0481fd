#pragma once

#include <QString>

// A new file of mode 0600 that gets its name only once it is complete. It is made unnamed in
// the target's folder (O_TMPFILE) and linked under its name by the open file, never by a
// path: nobody else in a shared folder can swap it meanwhile, and an export that is
// interrupted or fails leaves nothing behind. An existing file is never replaced.
class NewFile
{
public:
    explicit NewFile(const QString &path);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // False, with the reason in `fault`, when the name is taken or the folder cannot hold
    // such a file.
    bool open(QString &fault);
    int fd() const { return m_fd; }
    // A name of the open file itself, for a library that insists on opening a file by name.
    QString openFileName() const;

    // Writes it to the disk and gives it its name; false when the name was taken meanwhile
    // or the disk refused.
    bool publish(QString &fault);

private:
    QString m_path;
    int m_fd = -1;
};

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool writeAll(int fd, const char *data, qint64 size);
