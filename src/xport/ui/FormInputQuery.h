// A one-line question with OK and Storno (what InputQuery asks). A text bound
// for a fixed-size field of a device record is limited in UTF-8 bytes, not in
// characters (a Czech letter takes two): what would not fit can be neither
// typed nor pasted, instead of being cut off silently when it is written.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TInputQueryForm : public QDialog {
    Q_OBJECT
public:
    // maxUtf8Bytes <= 0: any length.
    TInputQueryForm(const QString& caption, const QString& prompt, const QString& initial, int maxUtf8Bytes,
                    QWidget* parent = nullptr);

    QString Text() const;

    QLabel* LPrompt;
    QLineEdit* EText;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

protected:
    void showEvent(QShowEvent* event) override;
};
