#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

// The console's ULEX login dialog: the service's base URL, the user name and the password,
// tested with one token login ("Test and Save") and, when the service hands out a token,
// stored in the global settings and MAVO.INI. The password field is masked.
//
// Each showing loads the fields from the settings. "Remember Password" takes effect in the
// settings at the click; the password reaches MAVO.INI only while it is checked. A failed test
// shows its reason and keeps the dialog open with what was typed; nothing is stored.
class TfrmPostLogin final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmPostLogin)
public:
    explicit TfrmPostLogin(QWidget* parent = nullptr);

    // "Test and Save": the dialog closes with Accepted after a good test.
    void TestAndSave();

    QLineEdit* EdUrl = nullptr;
    QLineEdit* EdUser = nullptr;
    QLineEdit* EdPwd = nullptr;
    QCheckBox* ckRemberPwd = nullptr;
    QLabel* lbConnecting = nullptr;
    QPushButton* btnTestAndSave = nullptr;
    QPushButton* btnCancel = nullptr;

    // Cancel, Escape and the window's close: not while a test runs.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void setTesting(bool testing);

    bool m_testing = false;
};
