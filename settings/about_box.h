#pragma once

#include <QDialog>

class QLabel;
class QShowEvent;

// The suite's About box, shown by the console and by Teamlink: the product's name, the version
// and update numbers of Version.INI (read each time it is shown) and an OK button. Its texts go
// through the language file (GetCompRecStrs) like any window's.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* VersionLb = nullptr;
    QLabel* UpdVerLb = nullptr;
};

// The About box made last, for Teamlink's Help menu; nothing once it is gone.
extern TAboutBox* AboutBox;
