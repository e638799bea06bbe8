// The main window's part in the device list: the selected device, focusing
// the list, the list file's name in the title, and "Obnovit...".
#include "app/ui/FormMain.h"

#include "xport/ui/NetworkPage.h"
#include "devicelist/ui/DeviceListView.h"

#include <QFileInfo>
#include <QTabWidget>

void TMainForm::FocusDeviceList(const QString& ip)
{
    // Does nothing while another page is showing, so neither focus nor selection changes there.
    if (MainPager->currentWidget() != PageNet) return;
    PageNet->DeviceList->setFocus();
    if (!ip.isEmpty()) PageNet->DeviceList->SelectIP(ip);
    else PageNet->DeviceList->SelectFirstIfNone();
}

void TMainForm::SetFileName(const QString& path)
{
    FFileName = path;
    // completeBaseName drops only the last suffix, e.g. "/data/site.v2.qra" titles the window
    // "site.v2 - " followed by the program title.
    setWindowTitle(path.isEmpty() ? FQRATitle : QFileInfo(path).completeBaseName() + QStringLiteral(" - ") + FQRATitle);
}

TDeviceListItem* TMainForm::SelectedItem() const { return PageNet->DeviceList->FocusedItem(); }

void TMainForm::DeviceListChange(TDeviceListItem* item)
{
    // The setup page is rebuilt only when the focused entry really changed; controls are refreshed
    // on every notification.
    if (item != FItemFocused) {
        FItemFocused = item;
        ShowDeviceSetupPage();
    }
    UpdateControls();
}

QString TMainForm::SelectedDeviceIP() const
{
    const TDeviceListItem* item = PageNet->DeviceList->FocusedItem();
    return item ? item->ip : QString();
}

// An address not in the list leaves the selection as it was.
void TMainForm::SetSelectedDeviceIP(const QString& ip) { PageNet->DeviceList->SelectIP(ip); }

QString TMainForm::SelectedDeviceMAC() const
{
    const TDeviceListItem* item = PageNet->DeviceList->FocusedItem();
    return item ? item->mac : QString();
}

TXPORTConfiguration TMainForm::SelectedDeviceConfig() const
{
    const TDeviceListItem* item = PageNet->DeviceList->FocusedItem();
    // Without a selection a default-constructed configuration is returned.
    return item ? item->data.config : TXPORTConfiguration{};
}

void TMainForm::SetSelectedDeviceConfig(const TXPORTConfiguration& config)
{
    // Writes into the list entry itself; with no selection the configuration is dropped.
    if (TDeviceListItem* item = PageNet->DeviceList->FocusedItem()) item->data.config = config;
}

bool TMainForm::SelectedDeviceConfigLoaded() const
{
    return TDeviceList::IsDeviceConfigLoaded(PageNet->DeviceList->FocusedItem());
}

QString TMainForm::SelectedDeviceType() const
{
    const TDeviceListItem* item = PageNet->DeviceList->FocusedItem();
    return item ? item->type : QString();
}

void TMainForm::ResetSelectedDevice()
{
    FDeviceList.ClearDeviceItem(PageNet->DeviceList->FocusedItem());
    ClearSetupPages();
}

void TMainForm::BtnRefreshClick()
{
    // After ClearAllItems the first entry is selected if nothing is current, on the network page
    // only.
    FDeviceList.ClearAllItems();
    FocusDeviceList(QString());
}
