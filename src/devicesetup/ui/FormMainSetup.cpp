// The main window's part in the setup pages: which page the selected device
// gets, filling and clearing them, and setting the type of an older device.
#include "app/ui/FormMain.h"

#include "xport/ui/NetworkPage.h"
#include "xport/ui/NetworkParamsPanel.h"
#include "devicesetup/DeviceTypes.h"
#include "devicesetup/ui/FormChooseDType.h"
#include "devicesetup/ui/SetupPager.h"

#include <QLineEdit>

void TMainForm::ShowDeviceSetupPage()
{
    const TDeviceListItem* item = SelectedItem();
    // Without a selection the pages stay as they are.
    if (!item) return;
    PageNet->LowerPanel->EMAC->setText(item->mac);
    // The pages are filled before the switch, so the page that appears already shows the selected
    // device.
    UpdateSetupPages();
    TSetupPager* pager = PageNet->SetupDevPager;
    // The current page is passed in so that an unknown type, or a ZQ module on the older ZQ page,
    // keeps the page that is showing.
    pager->ShowPage(SetupPageForType(item->type, pager->CurrentPageId()));
}

void TMainForm::UpdateSetupPages()
{
    // SelectedItem may be null here, unlike in ShowDeviceSetupPage; both receivers get it as it
    // is.
    PageNet->LowerPanel->ShowDevice(SelectedItem());
    PageNet->SetupDevPager->UpdateSetupPages(SelectedItem());
}

void TMainForm::ClearSetupPages()
{
    PageNet->LowerPanel->Clear();
    PageNet->SetupDevPager->ClearSetupPages();
}

QCoro::Task<> TMainForm::MenuDeviceSetTypeClick()
{
    const QString ip = SelectedDeviceIP();
    if (ip.isEmpty()) co_return;
    const QString mac = SelectedDeviceMAC();
    const QString current = SelectedDeviceType();
    QString chosen = current;
    // A cancel, or the same name chosen again (both empty included), ends without touching the
    // device.
    if (!FChooseDTypeForm->ChooseDeviceType(chosen) || chosen == current) co_return;
    if (!WarningQuestionBox(QStringLiteral("Pozor! Na zařízení IP(%1), MAC(%2) se chystáte nastavit typ!\r\n\r\n"
                                           "Jste si jistí, že připojené zařízení je opravdu \"%3\"?\r\n\r\nPokračovat?")
                                .arg(ip, mac, chosen)))
        co_return;
    // The dialogs ran the event loop: the entry may have gone meanwhile.
    const TDeviceListItem* entry = FDeviceList.FindDeviceItemByIP(ip);
    // The entry must still be the same device; when the MAC was empty, only the IP is checked.
    if (!entry || (!mac.isEmpty() && !SameMACStr(entry->mac.toStdString(), mac.toStdString()))) co_return;
    ShowStatus(QStringLiteral("Probíhá nastavení typu zařízení (%1)...").arg(ip));
    QString failure;
    try {
        co_await FDeviceSetup.SetDeviceType(ip, chosen);
    } catch (const TOperationStopped&) {
        // A stopped operation goes to the caller unreported.
        throw;
    } catch (const std::exception& e) {
        // Any other exception becomes the message shown in both the status and the error box.
        failure = QStringLiteral("Nastavení se nezdařilo - %1").arg(QString::fromUtf8(e.what()));
    }
    if (!failure.isEmpty()) {
        ShowStatus(failure);
        ErrorBox(failure);
        co_return;
    }
    const QString done = QStringLiteral("Nastavení typu bylo uloženo do zařízení!");
    ShowStatus(done);
    InfoBox(done + QStringLiteral(" Nyní probíhá jeho restart (10-15 sekund)..."));
}
