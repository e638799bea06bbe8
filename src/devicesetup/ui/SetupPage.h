// One setup page of a device type: its caption, the fields it offers, the
// values it always writes, and its button "Nastavit!". A page is assembled
// by the page table (SetupPageTable.cpp) from the Add* calls below; fields a
// page does not offer stay null, and filling and reading skip them.
#pragma once

#include "devicesetup/DeviceSetup.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class TIPAddressEdit;
struct TXPORTConfiguration;

class TSetupPage : public QWidget {
    Q_OBJECT
public:
    // prefix names the controls: "NBQ100" gives ENBQ100IP, CBNBQ100Baud, BtnNBQ100Setup...
    TSetupPage(const QString& objectName, const QString& prefix, const QString& caption,
               const QString& description, QWidget* parent = nullptr);

    // The type name for the compatibility check; empty on the page of the
    // older ZQ modules, where the user picks the model in CBType.
    QString TypeName;
    // Codes written whatever the fields say; 0 = taken from the page's list.
    int FixedBaud = 0;
    int FixedParity = 0;
    int FixedProtocol = 0;

    // ---- building ----------------------------------------------------------
    void AddText(const QString& html);  // a note, a hint or a warning
    // Further fields go into a titled group until EndGroup.
    void BeginGroup(const QString& title);
    void EndGroup();
    void AddIP();                                  // the device's own address, read-only
    void AddPort(const QString& label, const QString& accessibleName = {});  // Channel1.LocalPort
    void AddChannel2Port(const QString& label);    // Channel2.LocalPort
    void AddRemoteIPWithPing();                    // Channel1.RemoteIPAddr and its "PING" link
    void AddRemotePort();                          // Channel1.RemotePort
    void AddBaud(const QString& hint = {});
    void AddProtocol();
    void AddParity();
    void AddIFMode();
    void AddModelChoice(const QStringList& models);  // "Upřesněte typ"
    QLabel* AddLink(const QString& objectName, const QString& caption);
    void AddDeviceInfoLabel(const QString& initialText);
    void AddInfoMemo();
    void AddSetupButton();  // last: closes the page's layout

    // ---- reading and filling -------------------------------------------------
    // The request of the page's "Nastavit!" for the device at `ip`.
    TSetupRequest BuildRequest(const QString& ip) const;
    // The record's values; for no record or one not loaded, empty texts and
    // no selection. The model choice is the user's and stays.
    void Fill(const TXPORTConfiguration* config);
    // Empty texts, no selection anywhere, the model choice included.
    void Clear();
    // I/F Mode label as the lists would write it.
    void UpdateIFModeFromLists();

    // ---- controls (null when the page has no such field) -------------------
    QLineEdit* EIP = nullptr;
    QLineEdit* EPort = nullptr;
    QLineEdit* EChannel2Port = nullptr;
    TIPAddressEdit* ERemoteIP = nullptr;
    QLineEdit* ERemotePort = nullptr;
    QComboBox* CBBaud = nullptr;
    QComboBox* CBProtocol = nullptr;
    QComboBox* CBParity = nullptr;
    QComboBox* CBType = nullptr;
    QLabel* LIFMode = nullptr;
    QLabel* LInfoLink = nullptr;  // "Načíst další informace..." or the INFO request URL
    QLabel* LInfo = nullptr;  // device information (NBQ-TQV, TQV-500)
    QPlainTextEdit* MInfo = nullptr;  // INFO answer (NBQ-400)
    QLabel* LPing = nullptr;          // pings the remote address (older ZQ modules)
    QLabel* LMoreSettings = nullptr;  // "Další nastavení..." (older ZQ modules)
    QPushButton* BtnSetup = nullptr;

private:
    void SetIFModeText(const QString& caption);
    QLineEdit* AddPortEdit(const QString& label, const QString& name, const QString& accessibleName = {});
    QComboBox* AddList(const QString& label, const QString& name, const QStringList& items, const QString& hint = {});
    QFormLayout* Form();
    QLabel* NewLink(const QString& objectName, const QString& caption);

    QString FPrefix;
    QVBoxLayout* FLayout;
    QFormLayout* FForm = nullptr;
    QGroupBox* FGroup = nullptr;
};

// "I/F Mode (<B>4C</B>)" for a byte; "I/F Mode (<B>??</B>)" before any device.
QString IFModeCaption(const QString& hex);

// A link label shows its caption as an anchor; the caption is what it stands for
// (the INFO link's caption is the URL to fetch).
void SetLinkCaption(QLabel* link, const QString& caption);
QString LinkCaption(const QLabel* link);
