// A firmware package with its description: the "Info" entry, an INI text
// whose section "Info" describes the package and whose other sections, named
// like the image entries, give each image's "FileType", "Platform" list and
// "FileVersion".
#pragma once

#include "app/IniFile.h"
#include "firmware/FWZIP.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

class TFWZIPWithInfo {
public:
    static constexpr qint64 MaxInfoSize = 64 * 1024;

    // Each load begins by emptying the description; a failure propagates.
    void LoadFromFile(const QString& fn, const QString& password);
    // A built-in package by its identifier ("NBQ", "ZQ", ...): the user's own
    // copy in the packages folder when there is one, else the one compiled in.
    void LoadFromResource(const QString& rn, const QString& password);
    void LoadFromStream(QIODevice& stream, const QString& password);

    bool Opened() const { return FFWZ.Opened(); }
    void Close();

    // The first entry in archive order whose FileType equals type (ASCII
    // case ignored) and, unless platform is empty, whose Platform list holds
    // platform (case ignored, whole items only); -1 when none.
    int IndexOf(const QString& type, const QString& platform) const;
    QString VersionOf(const QString& type, const QString& platform) const;

    QString GetDescription() const;
    QString GetID() const;
    QString GetInfo() const;

    TFWZIP& FWZ() { return FFWZ; }
    const TFWZIP& FWZ() const { return FFWZ; }
    const TIniFile& Info() const { return FInfo; }

private:
    void LoadInfo();

    TFWZIP FFWZ;
    TIniFile FInfo;
    QStringList FInfoLines;
};

// Items separated by commas and blanks; an item in double quotes may hold
// blanks and commas ("" inside stands for one quote).
QStringList SplitPlatformList(const QString& value);

// Where the built-in package of an identifier is read from: the user's
// "<dataFolder>/packages/<id>.fwz" when it exists, else ":/firmware/<id>.fwz".
QString BuiltInPackagePath(const QString& id, const QString& dataFolder);
QString BuiltInPackagePath(const QString& id);

// The identifiers of the packages compiled into the program.
QStringList BuiltInPackageIDs();
