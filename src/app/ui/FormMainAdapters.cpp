// The main window's part in the network adapters: the adapter choice, the
// adapter lines of the information page and the local network in the status bar.
#include "app/ui/FormMain.h"

#include "app/ui/InfoPage.h"
#include "app/ui/MainStatusBar.h"
#include "app/NetworkAdapters.h"
#include "xport/ui/NetworkPage.h"

#include <QComboBox>

void TMainForm::ShowLocalNetwork()
{
    const QHostAddress bound = FDiscovery.BoundAddress();
    QString text;
    GetLocalNetworkInfo(bound.isNull() ? QString() : bound.toString(), FLocalNetwork.network, FLocalNetwork.mask, text,
                        FLocalNetwork.gateway);
    FStatusBar->SetNetworkText(text);
}

void TMainForm::RefreshAdapterList()
{
    Guarded([this] {
        QStringList lines, items;
        ListNetworkAdapters(&lines, &items);
        PageInfo->SetAdapterInfo(lines.join(QLatin1Char('\n')));
        QComboBox* adapters = PageNet->CBAdapters;
        adapters->clear();
        adapters->addItems(items);
        adapters->insertItem(0, QStringLiteral("<výchozí adaptér>"));
        adapters->setCurrentIndex(0);
        // The socket keeps its binding, although the list shows the default again.
        if (FIPWatch.Online()) ShowLocalNetwork();
        else FStatusBar->SetNetworkText(QStringLiteral("Bez připojení k síti!"));
    });
}

void TMainForm::CBAdaptersSelect(int index)
{
    Guarded([this, index] {
        ShowStatus(QString());
        FDiscovery.Deactivate();
        const QString address = AdapterItemAddress(PageNet->CBAdapters->itemText(index));
        try {
            FDiscovery.Activate(address.isEmpty() ? QHostAddress() : QHostAddress(address));
        } catch (...) {
            UpdateControls();
            throw;
        }
        UpdateControls();
        ShowLocalNetwork();
        RunOperation([this]() -> QCoro::Task<> { co_await FDiscovery.SearchDevicesBroadcast(); });
    });
}
