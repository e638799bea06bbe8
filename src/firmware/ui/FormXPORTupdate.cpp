/*
 * Builds the update dialog for one networked device and connects it to a TXPortUpdate client that
 * is created anew each time the dialog opens. The client's signals fill the device labels, the
 * package version rows, the status line and the progress bar. The dialog's handlers start the
 * client's operations (reading the device, choosing a package, running the update) through the
 * shared activity. A check box is enabled only for a part whose version the chosen package
 * reports, and the update button only while a box is checked and nothing uploads. While the client
 * uploads, the dialog cannot be closed or rejected.
 */
#include "firmware/ui/FormXPORTupdate.h"

#include "app/Activity.h"
#include "app/UserDialogs.h"
#include "firmware/PackagePassword.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A value label: its text is its content for a screen reader. What it shows
// comes from the device or a package, so it is never read as markup.
QLabel* ValueLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Strong focus lets a keyboard or screen reader user tab to a value that would otherwise be a
    // passive label.
    label->setFocusPolicy(Qt::StrongFocus);
    label->setMinimumWidth(110);
    return label;
}

}  // namespace

TXPORTupdateForm::TXPORTupdateForm(TActivity& activity, IUserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), FActivity(activity), FDialogs(dialogs), FPassword(QString::fromLatin1(kDefaultPackagePassword))
{
    setObjectName(QStringLiteral("XPORTupdateForm"));
    setWindowTitle(QStringLiteral("?"));
    setModal(true);

    auto* info = new QGroupBox(QStringLiteral("Informace získané ze zařízení"), this);
    auto* grid = new QGridLayout(info);
    grid->addWidget(new QLabel(QStringLiteral("<b>Identifikace</b>"), info), 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("<b>Verze</b>"), info), 0, 2, 1, 2);
    // Places caption and value in row r at columns c and c+1; the caption becomes the value's
    // buddy and its accessible description, which ShowInfo puts in front of the spoken value.
    auto row = [&](int r, int c, const QString& caption, QLabel* value) {
        auto* l = new QLabel(caption, info);
        l->setBuddy(value);
        value->setAccessibleDescription(caption);
        grid->addWidget(l, r, c);
        grid->addWidget(value, r, c + 1);
    };
    row(1, 0, QStringLiteral("IP:"), LIPaddr = ValueLabel(info, "LIPaddr"));
    row(2, 0, QStringLiteral("MAC:"), LMACaddr = ValueLabel(info, "LMACaddr"));
    row(3, 0, QStringLiteral("Typ:"), LType = ValueLabel(info, "LType"));
    row(4, 0, QStringLiteral("ID:"), LID = ValueLabel(info, "LID"));
    row(5, 0, QStringLiteral("Platforma:"), LPlatform = ValueLabel(info, "LPlatform"));
    row(6, 0, QStringLiteral("Popis:"), LDesc = ValueLabel(info, "LDesc"));
    row(1, 2, QStringLiteral("xID:"), LXPORT_ID = ValueLabel(info, "LXPORT_ID"));
    row(2, 2, QStringLiteral("CPK:"), LDevVerCPK = ValueLabel(info, "LDevVerCPK"));
    row(3, 2, QStringLiteral("CGI:"), LDevVerCGI = ValueLabel(info, "LDevVerCGI"));
    row(4, 2, QStringLiteral("FW:"), LDevVerFW = ValueLabel(info, "LDevVerFW"));
    row(5, 2, QStringLiteral("WebM:"), LDevVerWebM = ValueLabel(info, "LDevVerWebM"));

    auto* data = new QGroupBox(QStringLiteral("Data pro aktualizaci"), this);
    auto* dataGrid = new QGridLayout(data);
    auto* choose = new QLabel(QStringLiteral("Zvolte odpovídající typ zařízení"), data);
    CB_FWZ = new QComboBox(data);
    CB_FWZ->setObjectName(QStringLiteral("CB_FWZ"));
    // The combo index is the package index: ShowPackage sets it from SelectedPackage and
    // CB_FWZSelect hands the activated index back to SelectPackage.
    CB_FWZ->addItems(TXPortUpdate::PackageNames());
    choose->setBuddy(CB_FWZ);
    dataGrid->addWidget(choose, 0, 0, 1, 2);
    dataGrid->addWidget(CB_FWZ, 1, 0, 1, 2);
    // Each part row pairs a check box with the package's version of that part; toggling any box
    // recomputes the update button.
    auto check = [&](int r, const QString& caption, const char* name, QCheckBox*& box, QLabel*& version, const char* vname) {
        box = new QCheckBox(caption, data);
        box->setObjectName(QLatin1String(name));
        version = ValueLabel(data, vname);
        version->setAccessibleDescription(caption);
        dataGrid->addWidget(box, r, 0);
        dataGrid->addWidget(version, r, 1);
        connect(box, &QCheckBox::toggled, this, &TXPORTupdateForm::UpdateButton);
    };
    check(2, QStringLiteral("CGI/CPK:"), "CHB_CPK_CGI", CHB_CPK_CGI, LFWZVerCGI, "LFWZVerCGI");
    check(3, QStringLiteral("FW:"), "CHB_FW", CHB_FW, LFWZVerFW, "LFWZVerFW");
    check(4, QStringLiteral("WebM:"), "CHB_WebM", CHB_WebM, LFWZVerWebM, "LFWZVerWebM");

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setAccessibleName(QStringLiteral("Průběh aktualizace"));
    LProgress = new QLabel(this);
    LProgress->setObjectName(QStringLiteral("LProgress"));
    LProgress->setTextFormat(Qt::PlainText);  // the status names the device's type and the module's texts
    LProgress->setAlignment(Qt::AlignCenter);
    LProgress->setWordWrap(true);
    LProgress->setStyleSheet(QStringLiteral("font-weight: bold; color: #800000;"));
    LProgress->setFocusPolicy(Qt::StrongFocus);
    BtnUpdate = new QPushButton(QStringLiteral("Aktualizovat!"), this);
    BtnUpdate->setObjectName(QStringLiteral("BtnUpdate"));

    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    groups->addWidget(info, 3);
    groups->addWidget(data, 2);
    layout->addLayout(groups);
    layout->addWidget(ProgressBar);
    layout->addWidget(LProgress);
    layout->addWidget(BtnUpdate, 0, Qt::AlignCenter);
    // With a fixed size constraint the dialog follows its layout's size hint, so it grows with
    // longer device texts and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(CB_FWZ, &QComboBox::activated, this, &TXPORTupdateForm::CB_FWZSelect);
    connect(BtnUpdate, &QPushButton::clicked, this, &TXPORTupdateForm::BtnUpdateClick);
    // The dialog starts empty, with every part disabled, until a device and a package are
    // reported.
    ResetForm();
}

void TXPORTupdateForm::SetSecrets(const QString& packagePassword, uint32_t zqAccessCode)
{
    FPassword = packagePassword;
    FAccessCode = zqAccessCode;
}

void TXPORTupdateForm::ResetForm()
{
    // -1 shows no package until the client reports one.
    CB_FWZ->setCurrentIndex(-1);
    for (QLabel* l : {LIPaddr, LMACaddr, LType, LID, LPlatform, LDesc, LXPORT_ID, LDevVerCPK, LDevVerCGI, LDevVerFW,
                      LDevVerWebM, LFWZVerCGI, LFWZVerFW, LFWZVerWebM, LProgress})
        l->clear();
    ProgressBar->setValue(0);
    ProgressBar->hide();
    BtnUpdate->setEnabled(false);
    for (QCheckBox* box : {CHB_CPK_CGI, CHB_FW, CHB_WebM}) {
        box->setChecked(false);
        // Boxes stay disabled until ShowPackage enables those whose part has a version.
        box->setEnabled(false);
    }
}

void TXPORTupdateForm::ShowUpdateDialog(const QString& ip)
{
    // While any operation runs (this dialog's own included) the client it
    // may be using must stay.
    if (ip.trimmed().isEmpty() || Uploading() || FActivity.Running()) return;
    ResetForm();
    // A new client per opening: nothing of the last device survives.
    FUpdate = std::make_unique<TXPortUpdate>(FActivity, FPassword, FAccessCode, FTimings);
    // The lambdas keep this raw pointer; the client lives in FUpdate until the next opening
    // replaces it, and the guard above refuses that while any operation runs.
    TXPortUpdate* update = FUpdate.get();
    connect(update, &TXPortUpdate::infoChanged, this, &TXPORTupdateForm::ShowInfo);
    connect(update, &TXPortUpdate::packageChanged, this, &TXPORTupdateForm::ShowPackage);
    connect(update, &TXPortUpdate::statusChanged, this, [this](const QString& text) {
        LProgress->setText(text);
        LProgress->setAccessibleName(text);
    });
    connect(update, &TXPortUpdate::progressChanged, ProgressBar, &QProgressBar::setValue);
    update->Reset(ip);
    show();
    // The identification starts once the dialog is on the screen.
    FActivity.Run([this, update]() -> QCoro::Task<> {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor on every way out of the coroutine, an exception from
        // ReadDevice included.
        struct TRestore {
            ~TRestore() { QGuiApplication::restoreOverrideCursor(); }
        } restore;
        // Yields to the event loop through the activity before the first exchange with the device.
        co_await FActivity.Sleep(100);
        co_await update->ReadDevice();
    });
}

void TXPORTupdateForm::ShowInfo()
{
    const TXPortDeviceInfo& i = FUpdate->Info();
    const std::pair<QLabel*, QString> values[] = {
        {LIPaddr, i.IP},       {LMACaddr, i.MAC},      {LType, i.Type},          {LID, i.ID},
        {LPlatform, i.Platform}, {LDesc, i.Desc},      {LXPORT_ID, i.XPortID},   {LDevVerCPK, i.VerCPK},
        {LDevVerCGI, i.VerCGI}, {LDevVerFW, i.VerFW},  {LDevVerWebM, i.VerWebM}};
    for (const auto& [label, text] : values) {
        label->setText(text);
        // The spoken name joins caption and value, for example "MAC: 00:20:4A:12:34:56"; with an
        // empty value it is the caption and a trailing blank.
        label->setAccessibleName(label->accessibleDescription() + QLatin1Char(' ') + text);
    }
}

void TXPORTupdateForm::ShowPackage()
{
    const TXPortPackageInfo& p = FUpdate->PackageInfo();
    CB_FWZ->setCurrentIndex(FUpdate->SelectedPackage());
    const std::tuple<QCheckBox*, QLabel*, QString> rows[] = {
        {CHB_CPK_CGI, LFWZVerCGI, p.VerCGI}, {CHB_FW, LFWZVerFW, p.VerFW}, {CHB_WebM, LFWZVerWebM, p.VerWebM}};
    for (const auto& [box, label, version] : rows) {
        label->setText(version);
        label->setAccessibleName(box->text() + QLatin1Char(' ') + version);
        // Every box is unchecked on each package change, so a new package never inherits the
        // previous choice; an empty version means the package lacks that part and its box cannot
        // be checked.
        box->setChecked(false);
        box->setEnabled(!version.isEmpty());
    }
    // With all boxes just unchecked this leaves the button disabled until the user checks one.
    UpdateButton();
}

void TXPORTupdateForm::UpdateButton()
{
    // The button is off while uploading even when boxes are checked.
    BtnUpdate->setEnabled(!Uploading() && (CHB_CPK_CGI->isChecked() || CHB_FW->isChecked() || CHB_WebM->isChecked()));
}

void TXPORTupdateForm::CB_FWZSelect(int index)
{
    // The package cannot change without a client or under a running update.
    if (!FUpdate || Uploading()) return;
    TXPortUpdate* update = FUpdate.get();
    FActivity.Run([update, index]() -> QCoro::Task<> { co_await update->SelectPackage(index); });
}

void TXPORTupdateForm::BtnUpdateClick()
{
    if (!FUpdate || Uploading()) return;
    // The client asks for confirmation itself; a refusal ends here with nothing changed.
    if (!FUpdate->ConfirmUpdate(FDialogs)) return;
    // The choices are read now, at the moment the user confirmed, not when the coroutine runs.
    const bool cgi = CHB_CPK_CGI->isChecked(), webm = CHB_WebM->isChecked(), fw = CHB_FW->isChecked();
    TXPortUpdate* update = FUpdate.get();
    const QList<QCheckBox*> boxes{CHB_CPK_CGI, CHB_FW, CHB_WebM};
    QList<bool> enabled;
    // The enabled states are saved before Run so they can be put back if the activity does not
    // start the update.
    for (QCheckBox* box : boxes) enabled << box->isEnabled();
    FActivity.Run([this, update, cgi, webm, fw, boxes, enabled]() -> QCoro::Task<> {
        CB_FWZ->setEnabled(false);
        for (QCheckBox* box : boxes) box->setEnabled(false);
        BtnUpdate->setEnabled(false);
        ProgressBar->setValue(0);
        ProgressBar->show();
        // This guard runs however the update ends: it hides the bar, enables the package choice
        // again and lets ShowPackage reset the boxes from the package's versions and recompute the
        // button.
        struct TRestore {
            TXPORTupdateForm* form;
            ~TRestore()
            {
                form->ProgressBar->hide();
                form->CB_FWZ->setEnabled(true);
                form->ShowPackage();  // back to idle with what is known
            }
        } restore{this};
        co_await update->RunUpdate(cgi, webm, fw);
    });
    // A refused start (another operation runs) leaves the controls as they were.
    if (!FActivity.Running()) {
        for (int i = 0; i < boxes.size(); ++i) boxes[i]->setEnabled(enabled[i]);
    }
}

void TXPORTupdateForm::closeEvent(QCloseEvent* event)
{
    // Ignoring the close keeps the dialog and its client alive until the upload ends.
    if (Uploading()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TXPORTupdateForm::reject()
{
    // Escape ends in reject, so refusing it here keeps the dialog open during an upload as well.
    if (Uploading()) return;
    QDialog::reject();
}
