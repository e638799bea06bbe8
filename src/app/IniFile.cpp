/*
 * Keeps an INI text as a list of sections, each holding its lines with the raw text beside the
 * parsed key and value, so ToText rebuilds the file from the raw lines alone. Parse fills that
 * list from decoded text. Lookups go through FindSection and FindKey, which take the first
 * case-insensitive match. Writes check the names first, then rewrite or insert a single raw line
 * and keep its Key and Value in step with it. Section 0 has no header and holds the lines before
 * the first header.
 */
#include "app/IniFile.h"

#include "app/FileAccess.h"
#include "app/QraError.h"
#include "app/TextDecoding.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The profile functions trim spaces and tabs only.
QString TrimBlanks(QStringView text)
{
    // Other whitespace, such as a form feed or a no-break space, stays part of the text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

bool IsQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool IsEnclosedInQuotes(QStringView text)
{
    // At least two characters are needed, so a lone quote is no pair, and both ends must be the
    // same kind of quote: "a' stays as it is.
    return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

QString Unquote(const QString& trimmed)
{
    return IsEnclosedInQuotes(trimmed) ? trimmed.mid(1, trimmed.size() - 2) : trimmed;
}

// Quotes a value that trimming or unquoting would change on reading.
QString EncodeValue(const QString& value)
{
    // An empty value reads back empty without quotes, so it is written bare.
    if (value.isEmpty())
        return value;
    // For example, " x" is written as "\" x\"", and 'a' as "'a'" in double quotes; unquoting on
    // reading removes only the outer pair, so both read back as given.
    if (IsBlank(value.front()) || IsBlank(value.back()) || IsEnclosedInQuotes(value))
        return u'"' + value + u'"';
    return value;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreakOrNul(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0));
}

// Control characters other than the tab (line breaks above all) cannot stand
// in a line of the file; names and values leave them out, on reading and on
// writing alike, so whatever is read writes back the same.
QString WithoutControls(const QString& text)
{
    QString clean = text;
    // Removes every character below 0x20 except the tab, such as CR, LF and NUL. It works on a
    // copy, so the caller's text is kept.
    clean.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t'; });
    return clean;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

void CheckSectionName(const QString& section)
{
    // The name must read back unchanged from "[name]": blanks at its ends would be trimmed away,
    // and a ']' would end it early.
    if (section.isEmpty() || TrimBlanks(section) != section || section.contains(u']')
        || HasLineBreakOrNul(section))
        throw QraError(Utf8(QStringLiteral("Neplatný název sekce \"%1\" v souboru INI").arg(section)));
}

void CheckKeyName(const QString& key)
{
    // A key starting with '[' would read back as a header, one starting with ';' as a comment, and
    // an '=' inside it would split it into key and value.
    if (key.isEmpty() || TrimBlanks(key) != key || key.contains(u'=') || key.front() == u'['
        || key.front() == u';' || HasLineBreakOrNul(key))
        throw QraError(Utf8(QStringLiteral("Neplatný název klíče \"%1\" v souboru INI").arg(key)));
}

// Strict decimal: optional sign and digits, nothing else, within 32 bits.
bool ParseInt32(const QString& text, int32_t& value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text or a bare sign is no number.
    if (i == text.size())
        return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        magnitude = magnitude * 10 + (c - u'0');
        // The magnitude is kept in 64 bits and stops as soon as it passes 2^31, so a long run of
        // digits cannot overflow. 2^31 itself passes only with a minus sign: "-2147483648" gives
        // INT32_MIN, while "2147483648" is refused by the check below.
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX)
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

}  // namespace

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName)
{
    // A missing file gives an empty INI that keeps FFileName, so Save then creates the file.
    if (!QFileInfo::exists(fileName)) {
        Parse(QString());
        return;
    }
    // ReadWholeFile refuses anything that is not a regular file or is above the size limit,
    // throwing QraError; DecodeTextFile then picks the encoding.
    Parse(DecodeTextFile(ReadWholeFile(fileName)));
}

TIniFile TIniFile::FromText(const QString& text)
{
    TIniFile ini;
    ini.Parse(text);
    return ini;
}

TIniFile TIniFile::FromBytes(const QByteArray& bytes)
{
    return FromText(DecodeTextFile(bytes));
}

void TIniFile::Parse(const QString& text)
{
    FSections.clear();
    // Section 0 is recreated without a header, so FSections is never empty and FSections.back()
    // always has a section to add lines to.
    FSections.push_back(TSection{});
    // There is one line-break style for the whole file: a single CRLF anywhere makes every line
    // end in CRLF when written back.
    FLineBreak = text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");

    QStringList lines = text.split(u'\n');
    // Text that ends in a break leaves an empty last piece that is no line. Text without a final
    // break keeps its last line, and writing then adds a break after it.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();  // the break after the last line
    for (QString& raw : lines) {
        if (raw.endsWith(u'\r'))
            raw.chop(1);  // the rest of the line, further CRs included, is written back as read
        const QString trimmed = TrimBlanks(WithoutControls(raw));
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            TSection section;
            section.HasHeader = true;
            // The name is the text between '[' and the first ']', trimmed, or everything after '['
            // when there is no ']'. "[ Main ] x" gives "Main", and the trailing text survives only
            // in HeaderRaw.
            section.Name = TrimBlanks(QStringView(trimmed).mid(1, close < 0 ? -1 : close - 1));
            section.HeaderRaw = raw;
            FSections.push_back(std::move(section));
            continue;
        }
        TLine line{raw, {}, {}};
        const qsizetype eq = trimmed.indexOf(u'=');
        // The condition eq > 0 leaves a line starting with '=' as a plain line with no key. A
        // comment containing '=' stays a comment.
        if (!trimmed.startsWith(u';') && eq > 0) {
            line.Key = TrimBlanks(QStringView(trimmed).left(eq));
            // Trimming comes before unquoting, so key = " a " gives the value " a " with its inner
            // blanks.
            line.Value = Unquote(TrimBlanks(QStringView(trimmed).mid(eq + 1)));
        }
        // A line always joins the latest section, which is section 0 before any header.
        FSections.back().Lines.push_back(std::move(line));
    }
}

void TIniFile::Save() const
{
    SaveToFile(FFileName);
}

void TIniFile::SaveToFile(const QString& fileName) const
{
    WriteFileAtomically(fileName, ToBytes());
}

QString TIniFile::ToText() const
{
    QString text;
    for (const TSection& section : FSections) {
        // Section 0 has no header line to write.
        if (section.HasHeader)
            text += section.HeaderRaw + FLineBreak;
        for (const TLine& line : section.Lines)
            text += line.Raw + FLineBreak;
    }
    return text;
}

QByteArray TIniFile::ToBytes() const
{
    // Reading drops up to two leading byte order marks (the encoding's, and
    // the one Qt's UTF-8 decoder drops after it); text that itself starts
    // with one keeps it behind two of its own.
    const QString text = ToText();
    return text.startsWith(QChar(0xFEFF)) ? QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") + text.toUtf8() : text.toUtf8();
}

TIniFile::TSection* TIniFile::FindSection(const QString& section)
{
    // Returns the const search's result with the const removed, so both overloads find the same
    // section.
    return const_cast<TSection*>(std::as_const(*this).FindSection(section));
}

const TIniFile::TSection* TIniFile::FindSection(const QString& section) const
{
    // Only the first headed section of that name is found; later duplicates are never read or
    // written through this.
    for (const TSection& s : FSections)
        if (s.HasHeader && SameName(s.Name, section))
            return &s;
    return nullptr;
}

const TIniFile::TLine* TIniFile::FindKey(const TSection& section, const QString& key)
{
    // Lines with an empty Key (comments, blank lines, text without '=') never match.
    for (const TLine& line : section.Lines)
        if (!line.Key.isEmpty() && SameName(line.Key, key))
            return &line;
    return nullptr;
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    // Names are deduplicated without regard to case, and the spelling of the first occurrence is
    // kept.
    for (const TSection& s : FSections)
        if (s.HasHeader && !names.contains(s.Name, Qt::CaseInsensitive))
            names.append(s.Name);
    return names;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    // Lists keys from the first section of that name only.
    if (const TSection* s = FindSection(section))
        for (const TLine& line : s->Lines)
            if (!line.Key.isEmpty() && !keys.contains(line.Key, Qt::CaseInsensitive))
                keys.append(line.Key);
    return keys;
}

bool TIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    const TSection* s = FindSection(section);
    return s && FindKey(*s, key);
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const TSection* s = FindSection(section);
    const TLine* line = s ? FindKey(*s, key) : nullptr;
    return line ? line->Value : def;
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const
{
    const TSection* s = FindSection(section);
    const TLine* line = s ? FindKey(*s, key) : nullptr;
    int32_t value = 0;
    // A missing key and a value that ParseInt32 refuses both give def. "0x10", "1.5" and a quoted
    // " 12 " all fall back.
    return line && ParseInt32(line->Value, value) ? value : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // The default is passed as 1 or 0, so a value that is no number falls back to it. "2" reads as
    // true, "0" as false, and "yes" gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& text)
{
    // Both names are checked before anything changes, so a throw leaves the INI as it was.
    CheckSectionName(section);
    CheckKeyName(key);
    // Value is stored already cleaned, so the memory matches what the file will hold.
    const QString value = WithoutControls(text);

    TSection* s = FindSection(section);
    if (!s) {
        // A blank line keeps the new section apart from the text before it.
        TSection& last = FSections.back();
        // Takes the last raw line of the last section, or its header, or an empty text for an
        // empty section 0. Only a non-blank one gets a blank line added after it.
        const QString lastRaw = !last.Lines.empty() ? last.Lines.back().Raw
                                : last.HasHeader    ? last.HeaderRaw
                                                    : QString();
        if (!TrimBlanks(lastRaw).isEmpty())
            last.Lines.push_back(TLine{});
        TSection added;
        added.HasHeader = true;
        added.Name = section;
        // A new header uses the name exactly as passed.
        added.HeaderRaw = u'[' + section + u']';
        FSections.push_back(std::move(added));
        s = &FSections.back();
    }

    for (TLine& line : s->Lines) {
        if (!line.Key.isEmpty() && SameName(line.Key, key)) {
            // The line is rebuilt from the key as spelled in the file, so the old spacing around
            // '=' goes away.
            line.Raw = line.Key + u'=' + EncodeValue(value);
            line.Value = value;
            // Only the first line with that key changes; later duplicates stay as they are.
            return;
        }
    }
    // New keys go after the section's last non-blank line, so blank lines
    // that separate it from the next section stay below.
    auto insertAt = s->Lines.end();
    // For a section whose lines are "a=1", "" and "", the new key goes after "a=1", ahead of both
    // blank lines.
    while (insertAt != s->Lines.begin() && TrimBlanks(std::prev(insertAt)->Raw).isEmpty())
        --insertAt;
    s->Lines.insert(insertAt, TLine{key + u'=' + EncodeValue(value), key, value});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::EraseSection(const QString& section)
{
    // Removes every headed section of that name, unlike the lookups, which see only the first one.
    // Section 0 has no header and is never removed.
    std::erase_if(FSections, [&](const TSection& s) { return s.HasHeader && SameName(s.Name, section); });
}

void TIniFile::DeleteKey(const QString& section, const QString& key)
{
    if (TSection* s = FindSection(section))
        std::erase_if(s->Lines, [&](const TLine& line) { return !line.Key.isEmpty() && SameName(line.Key, key); });
}
