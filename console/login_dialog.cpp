/*
 * Builds the login dialog and runs its test. The constructor lays out the three fields, the
 * checkbox, the hidden connecting label and the buttons, and each showing refills the fields from
 * the globals. Test and Save trims the input, tries one login through TestLogin and, only on
 * success, copies the values to the globals, writes them with WriteLoginToIni and accepts. While
 * the test runs, setTesting disables both buttons and makes reject do nothing, so the dialog can
 * neither close nor start a second test.
 */
#include "console/login_dialog.h"

#include "common/strings.h"
#include "console/settings_writer.h"
#include "console/ulex_login.h"
#include "platform/ui/ui.h"
#include "settings/glb/ulex_login.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The tenancy is fixed: every test and every saved login uses this name.
const QString tenancy = QStringLiteral("default");
// What "Cannot connect to " is followed by when no URL was entered.
const QString emptyUrlText =
    QStringLiteral("an empty URL: enter the ULEX Server URL, starting with https:// or http://");

} // namespace

TfrmPostLogin::TfrmPostLogin(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPostLogin"));
    setWindowTitle(QStringLiteral("Login"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    EdUrl = new QLineEdit(this);
    EdUrl->setObjectName(QStringLiteral("EdUrl"));
    EdUrl->setPlaceholderText(QStringLiteral("need to add Http://"));
    EdUrl->setMinimumWidth(320);
    EdUser = new QLineEdit(this);
    EdUser->setObjectName(QStringLiteral("EdUser"));
    EdPwd = new QLineEdit(this);
    EdPwd->setObjectName(QStringLiteral("EdPwd"));
    EdPwd->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("ULEX Server URL:"), EdUrl);
    form->addRow(QStringLiteral("User Name:"), EdUser);
    form->addRow(QStringLiteral("Password:"), EdPwd);
    layout->addLayout(form);

    ckRemberPwd = new QCheckBox(QStringLiteral("Remember Password"), this);
    ckRemberPwd->setObjectName(QStringLiteral("ckRemberPwd"));
    // The click writes GlbRemember at once, before any test. setChecked in FormShow does not emit
    // clicked, so loading the fields leaves the global untouched.
    connect(ckRemberPwd, &QCheckBox::clicked, this, [](bool checked) { GlbRemember = checked; });
    layout->addWidget(ckRemberPwd);

    lbConnecting = new QLabel(QStringLiteral("Connecting..."), this);
    lbConnecting->setObjectName(QStringLiteral("lbConnecting"));
    lbConnecting->setStyleSheet(QStringLiteral("QLabel { color: navy; font-weight: bold; }"));
    lbConnecting->setVisible(false);
    // The label keeps its place while hidden, so the dialog does not jump when it shows.
    QSizePolicy keep = lbConnecting->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    lbConnecting->setSizePolicy(keep);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbConnecting);
    buttons->addStretch();
    btnTestAndSave = new QPushButton(QStringLiteral("Test and Save"), this);
    btnTestAndSave->setObjectName(QStringLiteral("btnTestAndSave"));
    btnTestAndSave->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnTestAndSave);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnTestAndSave, &QPushButton::clicked, this, [this] { TestAndSave(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPostLogin::showEvent(QShowEvent* event)
{
    // The fields are filled before the base class shows the dialog. The dialog is then centred on
    // the parent's geometry, once its own size is known.
    FormShow();
    QDialog::showEvent(event);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void TfrmPostLogin::FormShow()
{
    EdUser->setText(GlbUserName);
    EdPwd->setText(GlbPassword);
    ckRemberPwd->setChecked(GlbRemember);
    EdUrl->setText(GLbUrlWeb);
}

void TfrmPostLogin::reject()
{
    if (!m_testing)
        QDialog::reject();
}

void TfrmPostLogin::setTesting(bool testing)
{
    m_testing = testing;
    lbConnecting->setVisible(testing);
    // The test waits with the program's events running: no second test, no Cancel meanwhile.
    btnTestAndSave->setEnabled(!testing);
    btnCancel->setEnabled(!testing);
}

void TfrmPostLogin::TestAndSave()
{
    setTesting(true);
    // Lets the disabled buttons and the Connecting label paint before the test blocks.
    QCoreApplication::processEvents();

    QString url = strings::trimControls(EdUrl->text());
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    // The trimmed values are written back, so a failed test leaves the cleaned text in the fields.
    EdUrl->setText(url);
    EdUser->setText(strings::trimControls(EdUser->text()));
    EdPwd->setText(strings::trimControls(EdPwd->text()));

    if (url.isEmpty()) {
        setTesting(false);
        ui::showMessage(QStringLiteral("Cannot connect to ") + emptyUrlText);
        return;
    }

    QString message;
    const bool good = TestLogin(url, tenancy, EdUser->text(), EdPwd->text(), message);
    if (!good) {
        setTesting(false);
        // An empty or blank message from TestLogin falls back to naming the URL.
        ui::showMessage(strings::trimControls(message).isEmpty() ? QStringLiteral("Cannot connect to ") + url
                                                                 : message);
        return;
    }
    GLbUrlWeb = url;
    GlbUserName = EdUser->text();
    GlbPassword = EdPwd->text(); // kept for this run even when not remembered
    GlbTencyName = tenancy;
    GlbRemember = ckRemberPwd->isChecked();
    // A failing write turns the buttons back on before the error passes to the caller. The globals
    // have already been changed by then.
    try {
        WriteLoginToIni();
    } catch (...) {
        setTesting(false);
        throw;
    }
    setTesting(false);
    ui::showMessage(QStringLiteral("Save successfully!"));
    accept();
}
