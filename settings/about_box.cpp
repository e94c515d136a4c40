/*
 * Builds the About dialog once in the constructor and fills its two version labels each time it is
 * shown. The constructor lays out a banner, the product name, the empty version and update labels,
 * two notices and a centred OK button tied to accept. It then hands the dialog to GetCompRecStrs
 * for translation and records itself in the global AboutBox. showEvent reads VersionNo and
 * UpdVersionNo at each showing, so values from a later ReadIniToGlb appear without rebuilding the
 * dialog.
 */
#include "settings/about_box.h"

#include "common/translation.h"
#include "common/translation_ui.h"
#include "settings/glb/version.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    AboutBox = this;
    setWindowTitle(QStringLiteral("About"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(QStringLiteral("MAVO"), this);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral(
        "QLabel { background: #1f3b63; color: white; font-size: 22pt; font-weight: bold; padding: 12px; }"));
    layout->addWidget(picture);
    auto* product = new QLabel(QStringLiteral("Remote Vynline System (MAVO)"), this);
    product->setAlignment(Qt::AlignCenter);
    product->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; font-size: 12pt; }"));
    layout->addWidget(product);
    VersionLb = new QLabel(this);
    UpdVerLb = new QLabel(this);
    layout->addWidget(VersionLb);
    layout->addWidget(UpdVerLb);
    auto* notice1 =
        new QLabel(QStringLiteral("Uploads the host's employees, clients, sites and posts to the ULEX service."), this);
    auto* notice2 = new QLabel(QStringLiteral("Part of the Remote Vynline System. All rights reserved."), this);
    notice1->setWordWrap(true);
    notice2->setWordWrap(true);
    layout->addWidget(notice1);
    layout->addWidget(notice2);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setDefault(true);
    // OK is the default button, so Enter also closes the dialog through accept.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addStretch();
    layout->addLayout(row);
    GetCompRecStrs(this);
}

TAboutBox::~TAboutBox()
{
    // The pointer is cleared only when it still names this dialog, so destroying an older box
    // leaves a newer one registered.
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::showEvent(QShowEvent* event)
{
    VersionLb->setText(_zS(QStringLiteral("Version: ")) + VersionNo);
    UpdVerLb->setText(_zS(QStringLiteral("Update: ")) + UpdVersionNo);
    QDialog::showEvent(event);
    // The dialog's centre is moved onto the centre of the parent's geometry after the base
    // handling; a box without a parent keeps whatever position it already has.
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}
