// Firmware read off the main thread. A package or Intel HEX file near the
// size limits takes longer to read, decipher, inflate and check than the
// window may wait, so the window's operations await these futures; result()
// gives the value or rethrows the reader's error (QraError).
//
// A package handed to an entry reader is touched by no one else until the
// future has finished.
#pragma once

#include "firmware/FWZIPWithInfo.h"
#include "firmware/IntelHexTools.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>

using TPackagePtr = std::shared_ptr<TFWZIPWithInfo>;
using TIntelHexPtr = std::shared_ptr<const TIntelHex>;

QFuture<TIntelHexPtr> ReadIntelHexFileOnWorker(QString path);
QFuture<TPackagePtr> LoadPackageFileOnWorker(QString path, QString password);
// A built-in package by its identifier, as TFWZIPWithInfo::LoadFromResource.
QFuture<TPackagePtr> LoadBuiltInPackageOnWorker(QString id, QString password);
QFuture<QByteArray> ReadPackageEntryOnWorker(TPackagePtr package, int index);
// The entry as Intel HEX text, built into an image.
QFuture<TIntelHexPtr> ReadIntelHexEntryOnWorker(TPackagePtr package, int index);
