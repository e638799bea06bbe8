/*
 * Builds the device list's menu and carries out its commands on TDeviceList, the view and the host
 * window. Loading and saving go through the DeviceListFile functions and only then update the
 * host's file name and focus. Adding an address runs as a coroutine handed to TActivity::Run, so
 * the dialog and the discovery wait happen inside one call. The view's Delete and Ctrl+Delete
 * signals reach the same handlers as the menu actions.
 */
#include "devicelist/ui/DeviceListMenu.h"

#include "app/Activity.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DeviceListFile.h"
#include "devicelist/DeviceListHost.h"
#include "devicelist/ui/DeviceListView.h"
#include "devicelist/ui/FormEnterIP.h"
#include "xport/Discovery.h"

#include <QFileDialog>

namespace {

const QString kFilters = QStringLiteral("Seznam zařízení (*.qra);;Všechno (*.*)");

}  // namespace

TDeviceListMenu::TDeviceListMenu(TDeviceList& list, TDeviceListView& view, TDiscovery& discovery,
                                 TActivity& activity, IDeviceListHost& host, TEnterIPForm& enterIPForm,
                                 QWidget* parent)
    : QMenu(parent), FList(list), FView(view), FDiscovery(discovery), FActivity(activity), FHost(host),
      FEnterIPForm(enterIPForm)
{
    setObjectName(QStringLiteral("MenuDeviceList"));
    MenuDeviceListAdd = addAction(QStringLiteral("Přidat nové zařízení do seznamu!"), this,
                                  &TDeviceListMenu::MenuDeviceListAddClick);
    addSeparator();
    MenuDeviceListLoadFromFile = addAction(QStringLiteral("Načíst seznam ze souboru..."), this,
                                           &TDeviceListMenu::MenuDeviceListLoadFromFileClick);
    MenuDeviceListSaveToFile = addAction(QStringLiteral("Uložit seznam do souboru..."), this,
                                         &TDeviceListMenu::MenuDeviceListSaveToFileClick);
    addSeparator();
    MenuDeviceRemove = addAction(QStringLiteral("Odebrat zařízení!"), this, &TDeviceListMenu::MenuDeviceRemoveClick);
    MenuDeviceRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    MenuDeviceListClear = addAction(QStringLiteral("Vymazat celý seznam!"), this,
                                    &TDeviceListMenu::MenuDeviceListClearClick);
    MenuDeviceListClear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // The keys act in the list itself; the menu only shows them.
    MenuDeviceRemove->setShortcutContext(Qt::WidgetShortcut);
    MenuDeviceListClear->setShortcutContext(Qt::WidgetShortcut);
    addSeparator();
    MenuDeviceSetType = addAction(QStringLiteral("Nastavit typ staršího zařízení..."));
    MenuDeviceUpdate = addAction(QStringLiteral("Aktualizovat zařízení..."));
    MenuDeviceSetType->setEnabled(false);  // comes with device types
    MenuDeviceUpdate->setEnabled(false);   // the network page enables it
    addSeparator();
    MenuDeviceListExit = addAction(QStringLiteral("Ukončit program!"), this, &TDeviceListMenu::ExitRequested);

    // Delete in the list reaches the handlers through these signals, since the action shortcuts
    // are scoped to the menu widget.
    connect(&FView, &TDeviceListView::RemoveRequested, this, &TDeviceListMenu::MenuDeviceRemoveClick);
    connect(&FView, &TDeviceListView::ClearRequested, this, &TDeviceListMenu::MenuDeviceListClearClick);
}

void TDeviceListMenu::SaveDeviceList(const QString& path)
{
    QList<TDeviceListRow> rows;
    rows.reserve(FList.Count());
    // Rows are saved in the list's current row order.
    for (int row = 0; row < FList.Count(); ++row) {
        const TDeviceListItem* item = FList.Item(row);
        rows.append({item->ip, item->mac, item->type, item->desc, item->xver, item->xid});
    }
    SaveDeviceListFile(path, rows, QStringLiteral(QRA_VERSION));
    // The file name is recorded only after the save returned; a throwing save leaves the previous
    // name and title.
    FHost.SetFileName(path);
}

void TDeviceListMenu::LoadDeviceList(const QString& path)
{
    // Read and check everything first: a bad file leaves the list as it was.
    const TDeviceListFileContent content = LoadDeviceListFile(path);
    FList.ClearList();
    for (const TDeviceListRow& row : content.rows) FList.AddDeviceItem(row.ip, row.mac, row.type, row.desc, row.xver, row.xid);
    FHost.SetFileName(path);
    // An empty firstIP (no entry had an address) makes the host select the first entry, if none is
    // selected.
    FHost.FocusDeviceList(content.firstIP);
}

void TDeviceListMenu::MenuDeviceListAddClick()
{
    FActivity.Run([this]() -> QCoro::Task<> {
        if (FEnterIPForm.exec() != QDialog::Accepted) co_return;
        QString ip = FEnterIPForm.IPAddress().trimmed();
        // When StrToIP accepts the text it is rewritten as IPToStr prints the address, so the same
        // device typed differently matches one entry; text it rejects is kept as typed.
        if (in_addr address{}; StrToIP(ip.toStdString(), address)) ip = QString::fromStdString(IPToStr(address));
        // An address already in the list is not added twice, but the device is still searched for.
        if (!FList.FindDeviceItemByIP(ip)) FList.AddDeviceItem(ip, QString());
        co_await FDiscovery.FindDevice(ip, QString());
        // Focus and the setup page follow only after the search finished, so they see whatever it
        // changed.
        FHost.FocusDeviceList(ip);
        FHost.ShowDeviceSetupPage();
    });
}

void TDeviceListMenu::MenuDeviceListLoadFromFileClick()
{
    const QString path = QFileDialog::getOpenFileName(parentWidget(), QStringLiteral("Načíst seznam zařízení..."),
                                                      FHost.FileName(), kFilters);
    // A cancelled dialog returns an empty path; errors from LoadDeviceList are not caught here.
    if (!path.isEmpty()) LoadDeviceList(path);
}

void TDeviceListMenu::MenuDeviceListSaveToFileClick()
{
    QFileDialog dialog(parentWidget(), QStringLiteral("Uložit seznam zařízení do souboru..."), FHost.FileName(), kFilters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("qra"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        try {
            SaveDeviceList(dialog.selectedFiles().constFirst());
        } catch (...) {
            FHost.FocusDeviceList(QString());
            throw;
        }
    }
    FHost.FocusDeviceList(QString());
}

void TDeviceListMenu::MenuDeviceRemoveClick()
{
    TDeviceListItem* item = FView.FocusedItem();
    if (!item) return;
    // The row is read before removal; afterwards the same index holds the next entry. Example:
    // removing row 2 of three leaves two entries, so min(2, 1) focuses row 1, the new last entry.
    const int row = item->row;
    FList.RemoveItem(item);
    if (FList.Count() > 0) FHost.FocusDeviceList(FList.Item(std::min(row, FList.Count() - 1))->ip);
}

void TDeviceListMenu::MenuDeviceListClearClick()
{
    FList.ClearList();
    FHost.FocusDeviceList(QString());
    // Clearing also forgets the file name, so the window title falls back to the plain program
    // title.
    FHost.SetFileName(QString());
}
