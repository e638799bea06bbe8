// The commands of qra-fwz, each on the program's own package classes.
#pragma once

#include <QString>
#include <QStringList>

#include <iosfwd>

struct TFwzOptions {
    QString Password;
    QString Output;  // extract: -o
    bool HasOutput = false;
};

// Each returns the exit status; failures throw QraError.
int CreatePackage(const QString& out, const QString& infoFile, const QStringList& files, const TFwzOptions& o,
                  std::ostream& cout);
int ListPackage(const QString& package, const TFwzOptions& o, std::ostream& cout);
int ExtractEntry(const QString& package, const QString& entry, const TFwzOptions& o, std::ostream& cout);
int VerifyPackage(const QString& package, const TFwzOptions& o, std::ostream& cout);
int HexInfo(const QString& hexFile, std::ostream& cout);

// An entry name that may be used as a file name in the current folder: no
// folder part, not "." or "..", no control characters.
bool IsPlainEntryName(const QString& name);
