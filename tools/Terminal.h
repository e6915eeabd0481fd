#pragma once

#include <QString>

#include <cstdio>

// What candidate-db writes for a person to read: every listing, report and message. A stored
// text or a file's text could otherwise act on the terminal (escape sequences, a bell) or turn
// the line around (bidirectional controls): such characters are written escaped, one way
// everywhere.
namespace Terminal {

// `text` with every control character (C0, DEL, C1), line and paragraph separator and
// bidirectional control written as \uXXXX, and a backslash as \\ (so that the escapes cannot
// be faked); with `quoting`, a double quote as \" too.
QString printable(const QString &text, bool quoting = false);

// True for the characters printable() escapes.
bool escaped(char16_t c);

// Writes `text` and a line end, in UTF-8, as it stands: the caller has escaped what came from
// outside.
void print(FILE *stream, const QString &text);

}  // namespace Terminal
