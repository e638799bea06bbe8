/*
 * Reads and writes firmware packages held wholly in memory. To write, CreateArchive opens libzip
 * on an empty buffer source that zip_source_keep keeps alive, and Add queues owned copies of the
 * entry data. CloseArchive then calls WritePackage, which closes the ZIP into that buffer, builds
 * the header from the plain bytes, enciphers them and writes header plus payload to the file. To
 * read, OpenArchive checks the header, reads and deciphers the payload, compares its CRC, bounds
 * the entry count and keeps the plain bytes in FStream, which the libzip reader points into. FMode
 * gates Add and decides whether CloseArchive writes.
 */
#include "firmware/FWZIP.h"

#include "app/FileAccess.h"
#include "app/QraError.h"
#include "app/TextDecoding.h"
#include "firmware/Blowfish.h"
#include "firmware/CRC.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const char* const kBadFormat = "Soubor nemá očekávaný formát!";
const char* const kBadCheck = "Neautorizovaný přístup nebo je soubor poškozen!";

[[noreturn]] void Fail(const QString& message)
{
    throw QraError(message.toStdString());
}

QString LibzipError(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

QString ArchiveError(zip_t* za)
{
    return QStringLiteral("Chyba archivu ZIP: %1").arg(QString::fromUtf8(zip_strerror(za)));
}

// Stores v little-endian: 0x12345678 becomes bytes 78 56 34 12.
void PutLE32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

// Walks from the highest byte down, so the bytes 78 56 34 12 give back 0x12345678.
std::uint32_t GetLE32(const char* p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

// Reads exactly size bytes unless the stream ends first. The buffer grows
// with the data that actually arrives, so a header that claims more than the
// stream holds costs no more memory than the stream.
QByteArray ReadUpTo(QIODevice& stream, qint64 size)
{
    // The result may be shorter than size, and every caller compares its length.
    QByteArray out;
    constexpr qint64 kChunk = 1024 * 1024;
    while (out.size() < size) {
        const qint64 want = std::min(kChunk, size - out.size());
        const qint64 before = out.size();
        out.resize(before + want);
        const qint64 got = stream.read(out.data() + before, want);
        if (got <= 0) {
            out.resize(before);
            // A file or a read error ends the loop at once. A sequential device such as a socket
            // gets up to 30 s per pause to deliver more.
            if (got < 0 || !stream.isSequential() || !stream.waitForReadyRead(30000)) break;
            continue;
        }
        out.resize(before + got);
    }
    return out;
}

void ApplyCipher(QByteArray& payload, const QString& password, bool encipher)
{
    // An empty password, or a payload shorter than one 8-byte Blowfish block, leaves the payload
    // unchanged both ways.
    if (password.isEmpty() || payload.size() < 8) return;
    const QByteArray keyBytes = password.toUtf8();
    auto key = std::make_unique<TBlowfishKey>();
    // The key is the password's UTF-8 bytes, capped at 255.
    BlowfishInit(*key, keyBytes.constData(), std::min<std::size_t>(keyBytes.size(), 255));
    if (encipher)
        BlowfishEncryptBuffer(*key, payload.data(), payload.size());
    else
        BlowfishDecryptBuffer(*key, payload.data(), payload.size());
}

// The entry count the ZIP's end record states, read before the directory is:
// libzip reads and checks every entry of the directory when it opens an
// archive, which takes seconds for tens of thousands of them. The end record
// is the last "PK\5\6" within its largest size from the end; a count of
// 0xFFFF defers to a ZIP64 record, which no package needs.
qint64 StatedEntryCount(const QByteArray& plain)
{
    constexpr qsizetype kEndRecord = 22;
    constexpr qsizetype kMaxComment = 0xFFFF;
    // The scan goes backward from the last place a 22-byte record fits, down to 22 + 65535 bytes
    // from the end, clamped at 0. For a 100-byte payload it runs from offset 78 down to 0.
    const qsizetype from = std::max<qsizetype>(0, plain.size() - kEndRecord - kMaxComment);
    // A payload shorter than 22 bytes starts at a negative offset, so the loop does not run and 0
    // is returned.
    for (qsizetype at = plain.size() - kEndRecord; at >= from; --at) {
        if (std::memcmp(plain.constData() + at, "PK\x05\x06", 4) != 0) continue;
        const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(plain[at + i]); };
        // Bytes 10 and 11 of the end record hold the total entry count, low byte first.
        const qint64 count = byteAt(10) | byteAt(11) << 8;
        // 0xFFFF maps to the largest qint64, so it always exceeds MaxEntryCount and gets the
        // message that names no count.
        return count == 0xFFFF ? std::numeric_limits<qint64>::max() : count;
    }
    return 0;  // no end record: libzip says what is wrong
}

zip_t* OpenZipReader(const QByteArray& plain)
{
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source does not own the bytes (freep 0), so plain must outlive the reader;
    // OpenArchive keeps them in FStream.
    zip_source_t* source = zip_source_buffer_create(plain.constData(), plain.size(), 0, &error);
    zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (za == nullptr) {
        // A source that libzip did not take is still this function's to free.
        if (source) zip_source_free(source);
        const QString text = LibzipError(&error);
        zip_error_fini(&error);
        Fail(QStringLiteral("Chyba archivu ZIP: %1").arg(text));
    }
    zip_error_fini(&error);
    return za;
}

// Reads the finished in-memory ZIP back from the kept target source. An empty result stands for
// failure.
QByteArray SourceBytes(zip_source_t* source)
{
    if (zip_source_open(source) < 0) Fail(QStringLiteral("Chyba archivu ZIP: %1").arg(LibzipError(zip_source_error(source))));
    zip_stat_t st;
    zip_stat_init(&st);
    QByteArray bytes;
    if (zip_source_stat(source, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        bytes.resize(static_cast<qsizetype>(st.size));
        const zip_int64_t got = zip_source_read(source, bytes.data(), st.size);
        // A short or failed read clears the bytes, so WritePackage reports an empty archive.
        if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) bytes.clear();
    }
    zip_source_close(source);
    return bytes;
}

}  // namespace

QByteArray BuildFWZHeader(const QByteArray& plainPayload)
{
    // Layout of the 16 bytes: magic at 0, header size at 4, payload length at 8, and the CRC32 of
    // the plain payload at 12.
    QByteArray header(TFWZIP::HeaderSize, '\0');
    PutLE32(header.data(), TFWZIP::Magic);
    PutLE32(header.data() + 4, TFWZIP::HeaderSize);
    PutLE32(header.data() + 8, static_cast<std::uint32_t>(plainPayload.size()));
    PutLE32(header.data() + 12, CalcCRC32(plainPayload.constData(), plainPayload.size()));
    return header;
}

void EncipherFWZPayload(QByteArray& payload, const QString& password)
{
    ApplyCipher(payload, password, true);
}

void DecipherFWZPayload(QByteArray& payload, const QString& password)
{
    ApplyCipher(payload, password, false);
}

TFWZIP::TFWZIP() = default;

TFWZIP::~TFWZIP()
{
    DiscardZip();
}

// Discards without writing. It can be called repeatedly, because each pointer is nulled after it
// is freed.
void TFWZIP::DiscardZip()
{
    if (FZIP) zip_discard(FZIP);
    FZIP = nullptr;
    if (FTarget) zip_source_free(FTarget);
    FTarget = nullptr;
    FStream.clear();
}

void TFWZIP::CreateArchive(const QString& archiveFile, const QString& password)
{
    // A package still being written is written first.
    CloseArchive();
    // The old file is replaced by a rename at CloseArchive, which needs a
    // writable folder; a folder in the way cannot be replaced at all.
    const QFileInfo target(archiveFile);
    if (target.exists() && (target.isDir() || !QFileInfo(target.absolutePath()).isWritable()))
        Fail(QStringLiteral("Soubor \"%1\" se nepodařilo přepsat!").arg(archiveFile));

    zip_error_t error;
    zip_error_init(&error);
    // zip_source_keep adds a reference, so the buffer survives zip_close and WritePackage can read
    // the built ZIP from it.
    FTarget = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (FTarget) {
        zip_source_keep(FTarget);
        FZIP = zip_open_from_source(FTarget, ZIP_TRUNCATE, &error);
    }
    // The text is taken before zip_error_fini, whether or not the open succeeded.
    const QString text = LibzipError(&error);
    zip_error_fini(&error);
    if (FZIP == nullptr) {
        DiscardZip();
        Fail(QStringLiteral("Chyba archivu ZIP: %1").arg(text));
    }
    FMode = TFWZIPOpenMode::omWrite;
    FArchiveFile = archiveFile;
    FPassword = password;
}

void TFWZIP::Add(const QString& fileName)
{
    if (FMode != TFWZIPOpenMode::omWrite)
        Fail(QStringLiteral("Nelze použít funkci \"TFWZIP.Add\" před vytvořením archívu!"));
    Add(QFileInfo(fileName).fileName(), ReadWholeFile(fileName, MaxEntrySize));
}

void TFWZIP::Add(const QString& entryName, const QByteArray& bytes)
{
    if (FMode != TFWZIPOpenMode::omWrite)
        Fail(QStringLiteral("Nelze použít funkci \"TFWZIP.Add\" před vytvořením archívu!"));
    if (bytes.size() > MaxEntrySize)
        Fail(QStringLiteral("Soubor \"%1\" je pro balíček příliš velký (%2 B, nejvýše %3 B)!")
                 .arg(entryName).arg(bytes.size()).arg(MaxEntrySize));
    // The limit is checked before adding: with 256 entries present, the 257th is refused.
    if (zip_get_num_entries(FZIP, 0) >= MaxEntryCount)
        Fail(QStringLiteral("Balíček může mít nejvýše %1 položek!").arg(MaxEntryCount));

    // libzip reads the data only when the archive is closed: give it a copy
    // it owns.
    void* copy = std::malloc(std::max<qsizetype>(bytes.size(), 1));
    // At least 1 byte is allocated, so an empty entry still gets a non-null buffer.
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, bytes.constData(), bytes.size());
    // freep 1 gives the copy to the source, so it is freed directly only when no source was made.
    zip_source_t* source = zip_source_buffer(FZIP, copy, bytes.size(), 1);
    if (source == nullptr) {
        std::free(copy);
        Fail(ArchiveError(FZIP));
    }
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t index = zip_file_add(FZIP, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A source that zip_file_add did not take is freed here, and its copy with it.
        zip_source_free(source);
        Fail(ArchiveError(FZIP));
    }
    // Deflate level 9 is requested; the return value is not checked.
    zip_set_file_compression(FZIP, index, ZIP_CM_DEFLATE, 9);
}

void TFWZIP::CloseArchive()
{
    // On any failure the state is still discarded and the mode set to omClosed before the error is
    // rethrown.
    try {
        if (FMode == TFWZIPOpenMode::omWrite) WritePackage();
    } catch (...) {
        DiscardZip();
        FMode = TFWZIPOpenMode::omClosed;
        throw;
    }
    DiscardZip();
    FMode = TFWZIPOpenMode::omClosed;
}

void TFWZIP::WritePackage()
{
    // On failure FZIP is left set, so DiscardZip in CloseArchive's catch discards it; on success
    // libzip has freed it.
    if (zip_close(FZIP) < 0) Fail(ArchiveError(FZIP));
    FZIP = nullptr;
    QByteArray payload = SourceBytes(FTarget);
    if (payload.isEmpty()) Fail(QStringLiteral("Chyba archivu ZIP: archiv se nepodařilo sestavit."));

    // The header's CRC is taken before enciphering, so it covers the plain ZIP. The reader
    // deciphers first and then compares.
    const QByteArray header = BuildFWZHeader(payload);
    EncipherFWZPayload(payload, FPassword);
    WriteFileAtomically(FArchiveFile, header + payload);
}

void TFWZIP::OpenArchive(const QString& archiveFile, const QString& password)
{
    CloseArchive();
    QFile file(archiveFile);
    OpenFileToRead(file, MaxFileSize);
    OpenArchive(file, password);
    // The stream variant clears FArchiveFile, so the name is set only after it succeeds.
    FArchiveFile = archiveFile;
}

void TFWZIP::OpenArchive(QIODevice& stream, const QString& password)
{
    const QByteArray header = ReadUpTo(stream, HeaderSize);
    if (header.size() < static_cast<qsizetype>(HeaderSize))
        Fail(QStringLiteral("Chyba čtení: balíček je kratší než jeho hlavička (%1 B)!").arg(header.size()));
    // Both the magic and the header size must match.
    if (GetLE32(header.constData()) != Magic || GetLE32(header.constData() + 4) != HeaderSize) Fail(kBadFormat);
    const std::uint32_t length = GetLE32(header.constData() + 8);
    const std::uint32_t check = GetLE32(header.constData() + 12);
    // Longer than MaxPayloadSize (16 MiB) is refused before any payload is read.
    if (length > MaxPayloadSize)
        Fail(QStringLiteral("Balíček je příliš velký (%1 B, nejvýše %2 B)!").arg(length).arg(MaxPayloadSize));

    QByteArray payload = ReadUpTo(stream, length);
    // A truncated payload gets the same message as a damaged one.
    if (payload.size() != static_cast<qsizetype>(length)) Fail(kBadCheck);
    DecipherFWZPayload(payload, password);
    // A wrong password yields different deciphered bytes, so it fails here with the same message
    // as damage.
    if (CalcCRC32(payload.constData(), payload.size()) != check) Fail(kBadCheck);

    const auto tooMany = [](qint64 entries) {
        Fail(entries == std::numeric_limits<qint64>::max()
                 ? QStringLiteral("Balíček má příliš mnoho položek (nejvýše %1)!").arg(MaxEntryCount)
                 : QStringLiteral("Balíček má příliš mnoho položek (%1, nejvýše %2)!").arg(entries).arg(MaxEntryCount));
    };
    // A missing end record gives 0 and passes here, leaving the error to OpenZipReader.
    if (const qint64 stated = StatedEntryCount(payload); stated > MaxEntryCount) tooMany(stated);
    // The open package stays until the new ZIP directory has been read.
    zip_t* za = OpenZipReader(payload);
    // The count libzip actually read is checked too. The new reader is discarded before throwing,
    // so the open package is untouched.
    if (const zip_int64_t entries = zip_get_num_entries(za, 0); entries > MaxEntryCount) {
        zip_discard(za);
        tooMany(entries);
    }
    // The old package is released only now, once the new one has passed every check.
    if (FZIP) zip_discard(FZIP);
    if (FTarget) zip_source_free(FTarget);
    FTarget = nullptr;
    FZIP = za;
    // swap moves the buffer itself, so the data pointer handed to the reader stays valid while
    // FStream holds it.
    FStream.swap(payload);  // the same bytes the reader points at
    FArchiveFile.clear();
    FPassword = password;
    FMode = TFWZIPOpenMode::omRead;
}

int TFWZIP::IndexOf(const QString& fn) const
{
    // A linear scan; when names differ only in case, the lowest index wins.
    const int count = FileCount();
    for (int i = 0; i < count; ++i)
        if (FileName(i).compare(fn, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TFWZIP::FileCount() const
{
    if (FZIP == nullptr) return 0;
    const zip_int64_t n = zip_get_num_entries(FZIP, 0);
    // A libzip error (a negative count) reads as 0, and counts are clamped to INT32_MAX.
    return n < 0 ? 0 : static_cast<int>(std::min<zip_int64_t>(n, INT32_MAX));
}

void TFWZIP::CheckIndex(int index) const
{
    if (index < 0 || index >= FileCount())
        Fail(QStringLiteral("Položka %1 v balíčku neexistuje (balíček má %2 položek).").arg(index).arg(FileCount()));
}

QString TFWZIP::FileName(int index) const
{
    CheckIndex(index);
    const char* name = zip_get_name(FZIP, index, ZIP_FL_ENC_GUESS);
    if (name == nullptr) Fail(ArchiveError(FZIP));
    return QString::fromUtf8(name);
}

qint64 TFWZIP::FileSize(int index) const
{
    CheckIndex(index);
    zip_stat_t st;
    if (zip_stat_index(FZIP, index, 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) Fail(ArchiveError(FZIP));
    // Sizes beyond INT64_MAX are clamped.
    return st.size > static_cast<zip_uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<qint64>(st.size);
}

QByteArray TFWZIP::ReadBytes(int index) const
{
    const qint64 size = FileSize(index);
    // The directory size is checked before anything is inflated.
    if (size > MaxEntrySize)
        Fail(QStringLiteral("Soubor \"%1\" v balíčku je příliš velký (%2 B, nejvýše %3 B)!")
                 .arg(FileName(index)).arg(size).arg(MaxEntrySize));

    zip_file_t* file = zip_fopen_index(FZIP, index, 0);
    if (file == nullptr) Fail(ArchiveError(FZIP));
    // One byte more than the directory states, so an entry that inflates to
    // more than it claims is noticed; reading to the end checks its CRC.
    QByteArray bytes(size + 1, Qt::Uninitialized);
    qint64 total = 0;
    QString failure;
    while (total < bytes.size()) {
        const zip_int64_t got = zip_fread(file, bytes.data() + total, bytes.size() - total);
        if (got < 0) {
            failure = QStringLiteral("Chyba archivu ZIP: %1").arg(QString::fromUtf8(zip_file_strerror(file)));
            break;
        }
        // 0 means the entry's data has ended.
        if (got == 0) break;
        total += got;
    }
    // The file is closed before any throw, so it is never left open.
    zip_fclose(file);
    // If the directory says 100 and the entry inflates to 120, the read stops at 101 and the
    // totals differ; an entry that inflates to 80 differs too.
    if (failure.isEmpty() && total != size)
        failure = QStringLiteral("Chyba archivu ZIP: délka souboru \"%1\" neodpovídá adresáři archivu.").arg(FileName(index));
    if (!failure.isEmpty()) Fail(failure);
    // Drops the extra byte, which is unused when the lengths agree.
    bytes.resize(size);
    return bytes;
}

void TFWZIP::Read(int index, QStringList& list) const
{
    list = SplitTextLines(DecodeTextFile(ReadBytes(index)));
}

std::unique_ptr<QIODevice> TFWZIP::Read(int index) const
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(ReadBytes(index));
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}
