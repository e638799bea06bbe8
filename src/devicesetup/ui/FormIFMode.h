// The calculator "Kódování I/F Mode": protocol and parity on one side, the
// hexadecimal I/F Mode byte of the serial channel on the other; changing
// either side rewrites the other. Shown beside the main window, closing only
// hides it.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TIFModeForm : public QDialog {
    Q_OBJECT
public:
    explicit TIFModeForm(QWidget* parent = nullptr);

    // Either list changed: the byte they make, as two upper-case hex digits.
    void CBNBQ200ProtocolChange();
    // The byte was edited: the lists show its protocol and parity bits.
    void EIFModeChange();

    QComboBox* CBProtocol;
    QComboBox* CBParity;
    QLineEdit* EIFMode;
    QPushButton* BtnClose;

private:
    // Set while one side writes the other, so the write does not echo back.
    bool changing = false;
};
