/*
 * Runs the firmware readers through OnWorker, so each returns a future and does not block the
 * caller. A hex file or a package entry becomes a shared image, and a package is loaded into a new
 * shared object.
 */
#include "firmware/FirmwareReading.h"

#include "app/Worker.h"

namespace {

// An error from SetIntelhex propagates into the future.
TIntelHexPtr BuildImage(const QStringList& lines)
{
    auto image = std::make_shared<TIntelHex>();
    image->SetIntelhex(lines);
    return image;
}

}  // namespace

QFuture<TIntelHexPtr> ReadIntelHexFileOnWorker(QString path)
{
    return OnWorker([path] { return BuildImage(ReadIntelHexFile(path)); });
}

QFuture<TPackagePtr> LoadPackageFileOnWorker(QString path, QString password)
{
    return OnWorker([path, password] {
        auto package = std::make_shared<TFWZIPWithInfo>();
        package->LoadFromFile(path, password);
        return package;
    });
}

QFuture<TPackagePtr> LoadBuiltInPackageOnWorker(QString id, QString password)
{
    return OnWorker([id, password] {
        auto package = std::make_shared<TFWZIPWithInfo>();
        package->LoadFromResource(id, password);
        return package;
    });
}

// The lambda keeps its own shared pointer, so the package stays alive until the read ends even if
// the caller drops it.
QFuture<QByteArray> ReadPackageEntryOnWorker(TPackagePtr package, int index)
{
    return OnWorker([package, index] { return package->FWZ().ReadBytes(index); });
}

QFuture<TIntelHexPtr> ReadIntelHexEntryOnWorker(TPackagePtr package, int index)
{
    return OnWorker([package, index] {
        QStringList lines;
        package->FWZ().Read(index, lines);
        return BuildImage(lines);
    });
}
