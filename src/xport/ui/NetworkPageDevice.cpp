// The network page's selected device: the list's focus and selection, the
// setup pages it fills, reading its parameters, "Obnovit..." and setting
// the type of an older device.
#include "xport/ui/NetworkPage.h"

#include "app/AppContext.h"
#include "app/UserDialogs.h"
#include "devicelist/ui/DeviceListView.h"
#include "devicesetup/DeviceTypes.h"
#include "devicesetup/ui/FormChooseDType.h"
#include "devicesetup/ui/SetupPager.h"
#include "xport/ui/NetworkParamsPanel.h"

#include <QLineEdit>

void TNetworkPage::FocusDeviceList(const QString& ip)
{
    if (!FShowing) return;
    DeviceList->setFocus();
    if (!ip.isEmpty()) DeviceList->SelectIP(ip);
    else DeviceList->SelectFirstIfNone();
}

void TNetworkPage::SetFileName(const QString& path)
{
    FFileName = path;
    Q_EMIT fileNameChanged(path);
}

TDeviceListItem* TNetworkPage::SelectedItem() const { return DeviceList->FocusedItem(); }

void TNetworkPage::DeviceListChange(TDeviceListItem* item)
{
    if (item != FItemFocused) {
        FItemFocused = item;
        ShowDeviceSetupPage();
    }
    UpdateControls();
}

QString TNetworkPage::SelectedDeviceIP() const
{
    const TDeviceListItem* item = SelectedItem();
    return item ? item->ip : QString();
}

void TNetworkPage::SetSelectedDeviceIP(const QString& ip) { DeviceList->SelectIP(ip); }

QString TNetworkPage::SelectedDeviceMAC() const
{
    const TDeviceListItem* item = SelectedItem();
    return item ? item->mac : QString();
}

TXPORTConfiguration TNetworkPage::SelectedDeviceConfig() const
{
    const TDeviceListItem* item = SelectedItem();
    return item ? item->data.config : TXPORTConfiguration{};
}

void TNetworkPage::SetSelectedDeviceConfig(const TXPORTConfiguration& config)
{
    if (TDeviceListItem* item = SelectedItem()) item->data.config = config;
}

bool TNetworkPage::SelectedDeviceConfigLoaded() const { return TDeviceList::IsDeviceConfigLoaded(SelectedItem()); }

QString TNetworkPage::SelectedDeviceType() const
{
    const TDeviceListItem* item = SelectedItem();
    return item ? item->type : QString();
}

void TNetworkPage::ResetSelectedDevice()
{
    FContext.DeviceList().ClearDeviceItem(SelectedItem());
    ClearSetupPages();
}

void TNetworkPage::BtnRefreshClick()
{
    FContext.DeviceList().ClearAllItems();
    FocusDeviceList(QString());
}

void TNetworkPage::ShowDeviceSetupPage()
{
    const TDeviceListItem* item = SelectedItem();
    if (!item) return;
    LowerPanel->EMAC->setText(item->mac);
    UpdateSetupPages();
    SetupDevPager->ShowPage(SetupPageForType(item->type, SetupDevPager->CurrentPageId()));
}

void TNetworkPage::UpdateSetupPages()
{
    LowerPanel->ShowDevice(SelectedItem());
    SetupDevPager->UpdateSetupPages(SelectedItem());
}

void TNetworkPage::ClearSetupPages()
{
    LowerPanel->Clear();
    SetupDevPager->ClearSetupPages();
}

QCoro::Task<bool> TNetworkPage::LoadSelectedDeviceConfig()
{
    ClearSetupPages();
    UpdateControls();
    const TDeviceListItem* item = SelectedItem();
    if (!item) co_return false;
    const QString ip = item->ip;
    TActivity& activity = FContext.Activity();
    bool loaded = false;
    activity.ShowStatus(QStringLiteral("Načítá se nastavení..."));
    LowerPanel->SetTitle(QStringLiteral("Načítá se..."));
    QString failure;
    try {
        const TXPORTConfiguration config = co_await FContext.ConfigExchange().ReadDeviceConfig(ip);
        // The selection may have moved during the exchange: the record is
        // the selected device's only while that is the device read.
        if (SelectedDeviceIP() == ip) SetSelectedDeviceConfig(config);
        UpdateSetupPages();
        activity.ShowStatus(QStringLiteral("Nastavení bylo načteno."));
        loaded = true;
    } catch (const TOperationStopped&) {
        throw;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        activity.ShowStatus(failure);
        LowerPanel->SetTitle(QStringLiteral("<FONT color=\"clRed\">%1</FONT>").arg(failure.toHtmlEscaped()));
    }
    activity.ShowProgress(0);
    co_return loaded;
}

QCoro::Task<> TNetworkPage::MenuDeviceSetTypeClick()
{
    const QString ip = SelectedDeviceIP();
    if (ip.isEmpty()) co_return;
    const QString mac = SelectedDeviceMAC();
    const QString current = SelectedDeviceType();
    QString chosen = current;
    if (!FChooseDTypeForm->ChooseDeviceType(chosen) || chosen == current) co_return;
    IUserDialogs& dialogs = FContext.Dialogs();
    if (!dialogs.WarningQuestionBox(QStringLiteral("Pozor! Na zařízení IP(%1), MAC(%2) se chystáte nastavit typ!\r\n\r\n"
                                                   "Jste si jistí, že připojené zařízení je opravdu \"%3\"?\r\n\r\n"
                                                   "Pokračovat?")
                                        .arg(ip, mac, chosen)))
        co_return;
    // The dialogs ran the event loop: the entry may have gone meanwhile.
    if (!FContext.DeviceList().FindDeviceItem(ip, mac)) co_return;
    TActivity& activity = FContext.Activity();
    activity.ShowStatus(QStringLiteral("Probíhá nastavení typu zařízení (%1)...").arg(ip));
    QString failure;
    try {
        co_await FContext.DeviceSetup().SetDeviceType(ip, chosen);
    } catch (const TOperationStopped&) {
        throw;
    } catch (const std::exception& e) {
        failure = QStringLiteral("Nastavení se nezdařilo - %1").arg(QString::fromUtf8(e.what()));
    }
    if (!failure.isEmpty()) {
        activity.ShowStatus(failure);
        dialogs.ErrorBox(failure);
        co_return;
    }
    const QString done = QStringLiteral("Nastavení typu bylo uloženo do zařízení!");
    activity.ShowStatus(done);
    dialogs.InfoBox(done + QStringLiteral(" Nyní probíhá jeho restart (10-15 sekund)..."));
}
