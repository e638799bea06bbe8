// A line edit for one IPv4 address that shows an invalid address in red
// while the user types (the same check as IsValidIPStr).
#pragma once

#include <QLineEdit>

class TIPAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TIPAddressEdit(QWidget* parent = nullptr);

    bool IsValidAddress() const;

private:
    void MarkValidity();
};
