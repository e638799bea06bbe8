// The program's one INI reader and writer: the settings file, firmware package
// descriptions, adapter lines and the update description all go through it.
//
// The format is the one the Windows profile-string functions read and write:
// "[Section]" headers and "key=value" lines. Section and key names are matched
// without regard to letter case but keep their spelling and order. Blanks
// around keys and values are trimmed on reading, and a value enclosed in a
// matching pair of double or single quotes loses them. Lines starting with ';'
// are comments. Control characters other than the tab are no part of any
// name or value (a line ending in CR CR LF reads as one ending in CR LF).
// Every line the class does not change (comments, blank lines,
// unknown sections and keys, odd spacing) is written back as it was read.
//
// When names repeat, the first section and the first key of that name count;
// later duplicates are kept in the file untouched.
//
// Encoding: written as UTF-8 without BOM; read as DecodeTextFile decides
// (a BOM, else UTF-8 when valid, else Windows-1250).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TIniFile {
public:
    TIniFile() = default;

    // Loads the file. A file that does not exist gives an empty INI that
    // saves to that path; a file that exists but cannot be read throws
    // QraError naming the path.
    explicit TIniFile(const QString& fileName);

    static TIniFile FromText(const QString& text);
    static TIniFile FromBytes(const QByteArray& bytes);

    const QString& FileName() const { return FFileName; }

    // Replaces the file atomically (WriteFileAtomically): a failed write
    // leaves the previous file as it was. Throws QraError naming the path.
    void Save() const;
    void SaveToFile(const QString& fileName) const;

    QString ToText() const;
    QByteArray ToBytes() const;  // UTF-8, no BOM

    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;  // key names
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // An existing key with an empty value reads as an empty text, not as the
    // default.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal with an optional sign, the whole value; anything else (also a
    // number beyond 32 bits) gives the default.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    // True for any non-zero number; the default when the value is no number.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Changes the key where it stands, or adds it at the end of its section,
    // or adds the section at the end of the file. A value that reading would
    // alter (blanks at either end, enclosing quotes) is written in quotes so
    // it reads back unchanged. Control characters other than the tab (a
    // pasted line break) are left out of the value, as reading leaves them
    // out of every name and value. Names that the format cannot hold (line
    // breaks, '=' in a key, ']' in a section name, ...) throw QraError.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Removes every section of that name with all its lines.
    void EraseSection(const QString& section);
    // Removes every line of that key in the section.
    void DeleteKey(const QString& section, const QString& key);

private:
    struct TLine {
        QString Raw;       // the line as read or last written
        QString Key;       // empty for comments, blank and other lines
        QString Value;     // trimmed and unquoted
    };
    struct TSection {
        bool HasHeader = false;  // false only for the lines before the first header
        QString Name;
        QString HeaderRaw;
        std::vector<TLine> Lines;
    };

    void Parse(const QString& text);
    TSection* FindSection(const QString& section);
    const TSection* FindSection(const QString& section) const;
    static const TLine* FindKey(const TSection& section, const QString& key);

    QString FFileName;
    QString FLineBreak = QStringLiteral("\n");  // CRLF when the loaded text used it
    std::vector<TSection> FSections = std::vector<TSection>(1);  // [0]: lines before the first header
};
