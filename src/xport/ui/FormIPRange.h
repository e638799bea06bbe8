// The dialog "Prohledat síť...": the first and last address of a range search.
#pragma once

#include <QDialog>

#include <cstdint>

class QPushButton;
class TIPAddressEdit;

class TIPRangeForm : public QDialog {
    Q_OBJECT
public:
    explicit TIPRangeForm(QWidget* parent = nullptr);

    // Addresses as 32-bit numbers, first octet most significant; 0 shows as 0.0.0.0.
    void SetRange(uint32_t ip1, uint32_t ip2);
    uint32_t IP1() const { return FIP1; }
    uint32_t IP2() const { return FIP2; }

    // OK: closes only for a valid range (same first three octets, IP2 >= IP1).
    void accept() override;

    TIPAddressEdit* EIP1;
    TIPAddressEdit* EIP2;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EIP1Exit();

    uint32_t FIP1 = 0;
    uint32_t FIP2 = 0;
};
