// Firmware packages: a ZIP archive (Deflate entries) behind a 16-byte header
// ("FWZ1", header size 16, payload length, check value of the plain payload),
// the payload enciphered with Blowfish when a password is given.
//
// The whole plain ZIP is held in memory while a package is open. Failures
// throw QraError with the text the user sees.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

struct zip;
struct zip_source;

enum class TFWZIPOpenMode { omClosed, omRead, omWrite };

class TFWZIP {
public:
    static constexpr std::uint32_t HeaderSize = 16;
    static constexpr std::uint32_t Magic = 0x315A5746;  // "FWZ1" read little-endian
    // Packages the maker ships are a few hundred KB with a handful of
    // entries. A file, a header, a ZIP directory or an entry that claims
    // more than this is refused before memory is taken or anything is
    // inflated, so no package can cost more than a moment to read.
    static constexpr qint64 MaxPayloadSize = 16 * 1024 * 1024;
    static constexpr qint64 MaxFileSize = HeaderSize + MaxPayloadSize;
    static constexpr qint64 MaxEntrySize = 16 * 1024 * 1024;
    static constexpr int MaxEntryCount = 256;

    TFWZIP();
    ~TFWZIP();
    TFWZIP(const TFWZIP&) = delete;
    TFWZIP& operator=(const TFWZIP&) = delete;

    // Begins a package that CloseArchive writes to archiveFile. An existing
    // file that could not be replaced is refused here; it is replaced only
    // once the new package is complete.
    void CreateArchive(const QString& archiveFile, const QString& password);
    // Adds the disk file as an entry named after the file (no folder part).
    void Add(const QString& fileName);
    void Add(const QString& entryName, const QByteArray& bytes);
    // Writes a package being created, then closes whatever is open; the mode
    // is omClosed afterwards even when writing failed.
    void CloseArchive();

    // The file variant closes the open package first. The stream variant
    // leaves the open package as it was when the new one cannot be opened.
    void OpenArchive(const QString& archiveFile, const QString& password);
    void OpenArchive(QIODevice& stream, const QString& password);

    bool Opened() const { return FMode != TFWZIPOpenMode::omClosed; }
    TFWZIPOpenMode Mode() const { return FMode; }
    const QString& ArchiveFile() const { return FArchiveFile; }

    // Entry look-up without regard to letter case; -1 when absent.
    int IndexOf(const QString& fn) const;
    int FileCount() const;
    QString FileName(int index) const;
    // Uncompressed size as the ZIP directory states it.
    qint64 FileSize(int index) const;

    QByteArray ReadBytes(int index) const;
    // The entry as text lines (the encoding decided as for settings files).
    void Read(int index, QStringList& list) const;
    // A stream of its own over the inflated entry; it stays valid after the
    // package is closed and may be read on another thread.
    std::unique_ptr<QIODevice> Read(int index) const;

private:
    void CheckIndex(int index) const;
    void WritePackage();
    void DiscardZip();

    zip* FZIP = nullptr;
    zip_source* FTarget = nullptr;  // the in-memory ZIP while writing
    QByteArray FStream;              // the plain ZIP while reading
    QString FArchiveFile;
    QString FPassword;
    TFWZIPOpenMode FMode = TFWZIPOpenMode::omClosed;
};

// The check value and the cipher as a package applies them, for tools that
// inspect packages and for tests.
QByteArray BuildFWZHeader(const QByteArray& plainPayload);
void EncipherFWZPayload(QByteArray& payload, const QString& password);
void DecipherFWZPayload(QByteArray& payload, const QString& password);
