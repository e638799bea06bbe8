// The network page's adapter choice: the adapters listed when connectivity
// changes, the search bound to the chosen one, and the local network of the
// adapter in use.
#include "xport/ui/NetworkPage.h"

#include "app/AppContext.h"
#include "app/NetworkAdapters.h"

#include <QComboBox>

void TNetworkPage::ShowLocalNetwork()
{
    const QHostAddress bound = FContext.Discovery().BoundAddress();
    TLocalNetwork& local = FContext.LocalNetwork();
    QString text;
    GetLocalNetworkInfo(bound.isNull() ? QString() : bound.toString(), local.network, local.mask, text, local.gateway);
    Q_EMIT localNetworkChanged(text);
}

void TNetworkPage::RefreshAdapterList()
{
    try {
        QStringList lines, items;
        ListNetworkAdapters(&lines, &items);
        Q_EMIT adapterLinesChanged(lines.join(QLatin1Char('\n')));
        CBAdapters->clear();
        CBAdapters->addItems(items);
        CBAdapters->insertItem(0, QStringLiteral("<výchozí adaptér>"));
        CBAdapters->setCurrentIndex(0);
        // The socket keeps its binding, although the list shows the default again.
        if (FContext.IPWatch().Online()) ShowLocalNetwork();
        else Q_EMIT localNetworkChanged(QStringLiteral("Bez připojení k síti!"));
    } catch (const std::exception& e) {
        FContext.Activity().ReportFailure(QString::fromUtf8(e.what()));
    }
}

void TNetworkPage::CBAdaptersSelect(int index)
{
    TActivity& activity = FContext.Activity();
    activity.ShowStatus(QString());
    TDiscovery& discovery = FContext.Discovery();
    discovery.Deactivate();
    const QString address = AdapterItemAddress(CBAdapters->itemText(index));
    try {
        discovery.Activate(address.isEmpty() ? QHostAddress() : QHostAddress(address));
    } catch (const std::exception& e) {
        UpdateControls();
        activity.ReportFailure(QString::fromUtf8(e.what()));
        return;
    }
    UpdateControls();
    ShowLocalNetwork();
    Run([this]() -> QCoro::Task<> { co_await FContext.Discovery().SearchDevicesBroadcast(); });
}
