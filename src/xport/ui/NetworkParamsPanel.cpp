#include "xport/ui/NetworkParamsPanel.h"

#include "app/HtmlColors.h"
#include "app/ui/LinkLabel.h"
#include "devicelist/DeviceList.h"
#include "xport/ui/IPAddressEdit.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QPushButton* Button(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    return button;
}

}  // namespace

TNetworkParamsPanel::TNetworkParamsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LowerPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);

    auto* assign = new QGroupBox(QStringLiteral("Přidělení IP adresy podle MAC"), this);
    auto* assignLayout = new QGridLayout(assign);
    LExplanation = new QLabel(
        QStringLiteral("Pokud je <B>zařízení</B> připojeno <B>v lokální síti</B> a přesto jej <B>nelze vyhledat</B>, "
                       "pravděpodobně má nastavenu IP adresu mimo rozsah této sítě! Pokud znáte jeho <B>MAC adresu</B>, "
                       "zkuste mu <B>přidělit jinou IP adresu</B>. Pokud chcete adresu přiřadit přes DHCP, nechte pole "
                       "IP prázdné! Po připojení nastavte statickou IP adresu!"),
        assign);
    LExplanation->setWordWrap(true);
    auto* macLabel = new QLabel(QStringLiteral("MAC:"), assign);
    EMAC = new QLineEdit(assign);
    EMAC->setObjectName(QStringLiteral("EMAC"));
    EMAC->setMinimumWidth(EMAC->fontMetrics().horizontalAdvance(QStringLiteral("00-00-00-00-00-00")) + 12);
    macLabel->setBuddy(EMAC);
    auto* ipLabel = new QLabel(QStringLiteral("IP:"), assign);
    EIPAssign = new TIPAddressEdit(assign);
    EIPAssign->setObjectName(QStringLiteral("EIPAssign"));
    ipLabel->setBuddy(EIPAssign);
    // Two fields are captioned "IP:"; a screen reader must tell them apart.
    EIPAssign->setAccessibleName(QStringLiteral("IP adresa pro přidělení podle MAC"));
    BtnAssignIPByMAC = Button(QStringLiteral("BtnAssignIPByMAC"), QStringLiteral("Přidělit IP adresu!"), assign);
    BtnAssignIPByMAC->setToolTip(
        QStringLiteral("Přidělení IP adresy pomocí metody \"broadcast\" na základě známé MAC adresy..."));
    assignLayout->addWidget(LExplanation, 0, 0, 1, 5);
    assignLayout->addWidget(macLabel, 1, 0);
    assignLayout->addWidget(EMAC, 1, 1);
    assignLayout->addWidget(ipLabel, 1, 2);
    assignLayout->addWidget(EIPAssign, 1, 3);
    assignLayout->addWidget(BtnAssignIPByMAC, 1, 4);
    layout->addWidget(assign);

    LLoadConfig = new TLinkLabel(QStringLiteral("<a href=\"load\">Načíst parametry...</a>"), this);
    LLoadConfig->setObjectName(QStringLiteral("LLoadConfig"));
    LLoadConfig->setAccessibleName(QStringLiteral("Načíst parametry..."));
    connect(LLoadConfig, &QLabel::linkActivated, this, &TNetworkParamsPanel::LoadConfigRequested);
    layout->addWidget(LLoadConfig, 0, Qt::AlignRight);

    DeviceParams = new QWidget(this);
    auto* params = new QGridLayout(DeviceParams);
    params->setContentsMargins(0, 0, 0, 0);
    LNWCfg = new QLabel(DeviceParams);
    LNWCfg->setObjectName(QStringLiteral("LNWCfg"));
    LNWCfg->setTextFormat(Qt::RichText);
    auto field = [&](const QString& name, const QString& caption, int row, TIPAddressEdit*& edit) {
        auto* label = new QLabel(caption, DeviceParams);
        edit = new TIPAddressEdit(DeviceParams);
        edit->setObjectName(name);
        label->setBuddy(edit);
        params->addWidget(label, row, 0);
        params->addWidget(edit, row, 1);
    };
    params->addWidget(LNWCfg, 0, 0, 1, 3);
    field(QStringLiteral("EDevIP"), QStringLiteral("IP:"), 1, EDevIP);
    EDevIP->setAccessibleName(QStringLiteral("IP adresa zařízení"));
    field(QStringLiteral("EDevMask"), QStringLiteral("Maska:"), 2, EDevMask);
    field(QStringLiteral("EDevGW"), QStringLiteral("Brána:"), 3, EDevGW);
    BtnPingIP = Button(QStringLiteral("BtnPingIP"), QStringLiteral("PING"), DeviceParams);
    BtnPingIP->setAccessibleName(QStringLiteral("PING na IP adresu zařízení"));
    BtnPingGW = Button(QStringLiteral("BtnPingGW"), QStringLiteral("PING"), DeviceParams);
    BtnPingGW->setAccessibleName(QStringLiteral("PING na bránu"));
    params->addWidget(BtnPingIP, 1, 2);
    params->addWidget(BtnPingGW, 3, 2);
    BtnSetDevNWCfg = Button(QStringLiteral("BtnSetDevNWCfg"), QStringLiteral("Nastavit parametry sítě!"), DeviceParams);
    params->addWidget(BtnSetDevNWCfg, 4, 1, 1, 2);
    layout->addWidget(DeviceParams);
    Clear();
}

void TNetworkParamsPanel::SetTitle(const QString& html)
{
    LNWCfg->setText(WithHtmlColors(html));
    LNWCfg->repaint();
}

void TNetworkParamsPanel::Clear()
{
    EDevIP->clear();
    EDevMask->clear();
    EDevGW->clear();
    LNWCfg->clear();
}

void TNetworkParamsPanel::ShowDevice(const TDeviceListItem* item)
{
    Clear();
    if (!item) {
        SetTitle(QStringLiteral("<FONT color=\"#FF0000\">Není vybráno žádné zařízení!</FONT>"));
        return;
    }
    if (!TDeviceList::IsDeviceConfigLoaded(item)) {
        SetTitle(QStringLiteral("<FONT color=\"#FF0000\">Pro zařízení (<B>%1</B>) je třeba načíst parametry!</FONT>")
                     .arg(item->ip.toHtmlEscaped()));
        return;
    }
    const TXPORTConfiguration& c = item->data.config;
    SetTitle(QStringLiteral("Síťové parametry zařízení (<B>%1</B>):").arg(item->ip.toHtmlEscaped()));
    EDevIP->setText(Text(IPToStr(c.IPAddress)));
    EDevGW->setText(Text(IPToStr(c.GWAddress)));
    EDevMask->setText(Text(MaskBitsToStr(c.mask_bits_count)));
}
