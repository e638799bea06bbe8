// The update dialog of one networked device: what the device reports, which
// package fits, what to send. Every step is TXPortUpdate's; the dialog only
// shows its texts and passes on the user's choices.
#pragma once

#include "firmware/XPortUpdate.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TActivity;
class IUserDialogs;

class TXPORTupdateForm : public QDialog {
    Q_OBJECT
public:
    TXPORTupdateForm(TActivity& activity, IUserDialogs& dialogs, QWidget* parent = nullptr);

    // Reads the password and the ZQ access code (settings) for later openings.
    void SetSecrets(const QString& packagePassword, uint32_t zqAccessCode);
    void SetTimings(const TXPortUpdateTimings& timings) { FTimings = timings; }
    // Resets the dialog, shows it for ip and starts the identification.
    void ShowUpdateDialog(const QString& ip);
    bool Uploading() const { return FUpdate && FUpdate->Uploading(); }
    TXPortUpdate* Update() { return FUpdate.get(); }

    QLabel *LIPaddr, *LMACaddr, *LType, *LID, *LPlatform, *LDesc, *LXPORT_ID, *LDevVerCPK, *LDevVerCGI, *LDevVerFW,
        *LDevVerWebM;
    QComboBox* CB_FWZ;
    QCheckBox *CHB_CPK_CGI, *CHB_FW, *CHB_WebM;
    QLabel *LFWZVerCGI, *LFWZVerFW, *LFWZVerWebM;
    QProgressBar* ProgressBar;
    QLabel* LProgress;
    QPushButton* BtnUpdate;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void ResetForm();
    void ShowInfo();
    void ShowPackage();
    void UpdateButton();
    void CB_FWZSelect(int index);
    void BtnUpdateClick();

    TActivity& FActivity;
    IUserDialogs& FDialogs;
    QString FPassword;
    uint32_t FAccessCode = kDefaultZQAccessCode;
    TXPortUpdateTimings FTimings;
    std::unique_ptr<TXPortUpdate> FUpdate;
};
