// The dialog "Vložit IP adresu": one address typed by hand. Created once and
// reused; each showing starts with the field's text selected.
#pragma once

#include <QDialog>

class QPushButton;
class TIPAddressEdit;

class TEnterIPForm : public QDialog {
    Q_OBJECT
public:
    explicit TEnterIPForm(QWidget* parent = nullptr);

    // The field's text without surrounding blanks.
    QString IPAddress() const;
    void SetIPAddress(const QString& ip);

    // OK (also Enter in the field): closes only for a valid address.
    void accept() override;

    TIPAddressEdit* EIP;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

protected:
    void showEvent(QShowEvent* event) override;
};
