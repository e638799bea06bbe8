// Decoding of text files the program reads but did not necessarily write
// (settings, package descriptions, lists saved by older versions on Windows).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// A UTF-8 or UTF-16 byte order mark decides the encoding and is dropped.
// Without one, valid UTF-8 is read as UTF-8 and anything else as Windows-1250,
// the code page Czech Windows installations write 8-bit text in (Latin-1 would
// turn its Czech letters into wrong ones).
QString DecodeTextFile(const QByteArray& bytes);

// Windows-1250 without depending on the Qt build's optional converters. Every
// byte maps to one character; the five bytes the code page leaves undefined
// map to the C1 control of the same value, so no byte is lost.
QString DecodeWindows1250(QByteArrayView bytes);

// The Windows-1250 byte of a character, or -1 when the code page has none
// for it (ž gives 0x9E, € 0x80).
int EncodeWindows1250(QChar c);

// The lines of a text: CR LF, LF and a lone CR each end a line (files from
// any system, and from old editors that end lines with CR alone). A final
// line end begins no further line.
QStringList SplitTextLines(QStringView text);
