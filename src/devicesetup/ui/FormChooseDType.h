// The dialog "Nastavení typu zařízení": the type of an older device, picked
// from the names the chooser offers. Created once and reused, so the last
// selection stays for the next use.
#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;
class QToolButton;

class TChooseDTypeForm : public QDialog {
    Q_OBJECT
public:
    explicit TChooseDTypeForm(QWidget* parent = nullptr);

    // In: the device's current type name; out: the chosen one (empty when the
    // selection was cleared). A current name the list does not offer (any
    // case) gives false without showing the dialog; an empty one keeps the
    // last selection. False also when the user cancels.
    bool ChooseDeviceType(QString& name);

    QComboBox* CBType;
    QToolButton* SpeedButton1;  // "x": clears the selection
    QPushButton* BtnOK;
};
