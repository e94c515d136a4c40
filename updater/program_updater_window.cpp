/*
 * Builds the updater window around a TProgramUpdater it owns, and serves as that updater's
 * display. The updater's reports arrive through the UpdateDisplay overrides: progress lines wait
 * in m_pendingLines until a single-shot timer moves them into the list model, and download events
 * drive a progress dialog that is created on first use. Button clicks set the updater's action and
 * run it on the GUI thread. UpdateUi works out the buttons' visibility and enabled state from
 * isRunning and the auto-run mode. The first showing schedules FormActivate, which either runs the
 * preset action or puts back an interrupted update.
 */
#include "updater/program_updater_window.h"

#include "common/caution.h"
#include "updater/progress_list.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Paints the 132x300 side picture at run time: a rounded gradient panel, a translucent globe drawn
// from ellipses and lines, a yellow downward arrow over it, and two captions below.
QPixmap updaterPicture()
{
    QPixmap pixmap(132, 300);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, pixmap.height());
    sky.setColorAt(0, QColor(0x1F, 0x4E, 0x8C));
    sky.setColorAt(1, QColor(0x0B, 0x24, 0x47));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(0, 0, pixmap.width(), pixmap.height()), 8, 8);

    // A globe with a download arrow.
    const QPointF centre(66, 110);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(centre, 48, 48);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 48, 48);
    p.drawEllipse(centre, 22, 48);
    p.drawLine(centre + QPointF(-48, 0), centre + QPointF(48, 0));
    p.drawLine(centre + QPointF(-42, -22), centre + QPointF(42, -22));
    p.drawLine(centre + QPointF(-42, 22), centre + QPointF(42, 22));
    // The shaft spans x 58 to 74 from y 80 to 112, then the head widens to x 44..88 with its tip
    // at (66, 138), so the arrow is centred on the globe's x of 66.
    QPainterPath arrow;
    arrow.moveTo(58, 80);
    arrow.lineTo(74, 80);
    arrow.lineTo(74, 112);
    arrow.lineTo(88, 112);
    arrow.lineTo(66, 138);
    arrow.lineTo(44, 112);
    arrow.lineTo(58, 112);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xB1, 0x34));
    p.drawPath(arrow);

    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(16);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 190, pixmap.width(), 30), Qt::AlignCenter, QStringLiteral("MAVO"));
    font.setBold(false);
    font.setPointSize(9);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRectF(0, 220, pixmap.width(), 40), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("Auto Update\nFrom Web"));
    return pixmap;
}

// Formats as minutes:seconds with the fraction of a second dropped, e.g. 125900 ms gives s = 125
// and "2:05"; minutes are neither padded nor carried into hours, so 3725000 ms gives "62:05".
QString duration(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TfrmProgramUpdater::TfrmProgramUpdater(QWidget* parent, const UpdaterSetup& setup)
    : QDialog(parent)
    , m_updater(std::make_unique<TProgramUpdater>(setup))
    , m_downloadClock(std::make_unique<QElapsedTimer>())
{
    setObjectName(QStringLiteral("frmProgramUpdater"));
    setWindowTitle(QStringLiteral("MAVO Auto Update From Web"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    imgPicture = new QLabel(this);
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    imgPicture->setPixmap(updaterPicture());
    imgPicture->setAlignment(Qt::AlignTop);

    lblHeading = new QLabel(QStringLiteral("Web update download progress"), this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    QFont headingFont = lblHeading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.15);
    lblHeading->setFont(headingFont);

    lbxProgress = new QListView(this);
    lbxProgress->setObjectName(QStringLiteral("lbxProgress"));
    m_lines = new ProgressLineModel(lbxProgress);
    m_lines->setFont(lbxProgress->font());
    lbxProgress->setModel(m_lines);
    lbxProgress->setItemDelegate(new ProgressLineDelegate(lbxProgress));
    lbxProgress->setSelectionMode(QAbstractItemView::SingleSelection);
    lbxProgress->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbxProgress->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lbxProgress->setMinimumSize(520, 300);
    // Lines arrive in bursts (one per archive entry): they join the list a batch at a time.
    m_flushLines = new QTimer(this);
    m_flushLines->setSingleShot(true);
    m_flushLines->setInterval(kLineBatchMs);
    connect(m_flushLines, &QTimer::timeout, this, &TfrmProgramUpdater::flushLines);

    apnlUserInfo = new QFrame(this);
    apnlUserInfo->setObjectName(QStringLiteral("apnlUserInfo"));
    apnlUserInfo->setMinimumHeight(44);
    lblUserInfo = new QLabel(apnlUserInfo);
    lblUserInfo->setObjectName(QStringLiteral("lblUserInfo"));
    lblUserInfo->setTextFormat(Qt::RichText);
    lblUserInfo->setWordWrap(true);
    auto* infoLayout = new QVBoxLayout(apnlUserInfo);
    infoLayout->setContentsMargins(8, 4, 8, 4);
    infoLayout->addWidget(lblUserInfo);

    BtnDoUpdate = new QPushButton(QStringLiteral("Do Update"), this);
    BtnDoUpdate->setObjectName(QStringLiteral("BtnDoUpdate"));
    btnCheckforUpdates = new QPushButton(QStringLiteral("Check for Updates"), this);
    btnCheckforUpdates->setObjectName(QStringLiteral("btnCheckforUpdates"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnExit = new QPushButton(QStringLiteral("Exit"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    // In a QDialog push buttons are auto-default, so Enter would press the focused one; with this
    // off, Enter starts neither an update nor a check.
    for (QPushButton* button : {BtnDoUpdate, btnCheckforUpdates, btnCancel, btnExit}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(120);
    }

    auto* right = new QVBoxLayout;
    right->addWidget(lblHeading);
    right->addWidget(lbxProgress, 1);
    right->addWidget(apnlUserInfo);
    auto* top = new QHBoxLayout;
    top->addWidget(imgPicture);
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {BtnDoUpdate, btnCheckforUpdates, btnCancel, btnExit})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed border

    connect(BtnDoUpdate, &QPushButton::clicked, this, &TfrmProgramUpdater::BtnDoUpdateClick);
    connect(btnCheckforUpdates, &QPushButton::clicked, this, &TfrmProgramUpdater::btnCheckforUpdatesClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmProgramUpdater::btnCancelClick);
    connect(btnExit, &QPushButton::clicked, this, &TfrmProgramUpdater::btnExitClick);

    // UpdateDisplay is a private base, so the conversion to it is written here inside the class,
    // where it is accessible.
    UpdateDisplay& display = *this;
    m_updater->setDisplay(&display);
    // Gives the list its empty start and the information panel its plain white style; it needs
    // m_flushLines and lblUserInfo, which are built above.
    progressCleared();
}

TfrmProgramUpdater::~TfrmProgramUpdater() = default;

// Only stores the mode and action; they take effect when FormActivate reads FAutoRunMode, so this
// must be called before the first showing.
void TfrmProgramUpdater::setAutoRunMode(TAutoUpdateAction action, bool closeWhenDone)
{
    FAutoRunMode = true;
    FAutoRunModeCloseWhenDone = closeWhenDone;
    m_updater->setAction(action);
}

// FInitialised makes the start-up work happen on the first showing only, so hiding and showing the
// window again does not rerun it; the zero timer waits until the show has been processed.
void TfrmProgramUpdater::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FInitialised)
        return;
    FInitialised = true;
    // The first activation's work runs once the window is up.
    QTimer::singleShot(0, this, &TfrmProgramUpdater::FormActivate);
}

void TfrmProgramUpdater::FormActivate()
{
    // Hides the two action buttons in auto-run mode before any action starts.
    UpdateUi();
    // An update that was killed half-way is undone as soon as the window is up (an action run
    // by itself undoes it first anyway).
    if (FAutoRunMode)
        QMetaObject::invokeMethod(this, &TfrmProgramUpdater::DoAutoRunUpdate, Qt::QueuedConnection);
    else if (m_updater->hasInterruptedUpdate())
        QMetaObject::invokeMethod(this, &TfrmProgramUpdater::RestoreInterruptedUpdate, Qt::QueuedConnection);
}

void TfrmProgramUpdater::RestoreInterruptedUpdate()
{
    m_updater->RestoreInterruptedUpdate();
    UpdateUi();
}

// Closes whatever the action's result was; when closeWhenDone is false the window stays open with
// its lines.
void TfrmProgramUpdater::DoAutoRunUpdate()
{
    m_updater->RunUpdateAction();
    if (FAutoRunModeCloseWhenDone)
        close();
}

void TfrmProgramUpdater::closeEvent(QCloseEvent* event)
{
    // The downloads and the unpacking run inside the window's own events: closing it now
    // would pull the ground from under them.
    if (m_updater->isRunning()) {
        // The window stays open; the user has to press Cancel and wait for the action to end.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmProgramUpdater::reject()
{
    // A dialog's Escape closes it without a close event: it must wait for the action too.
    if (m_updater->isRunning())
        return;
    QDialog::reject();
}

void TfrmProgramUpdater::UpdateUi()
{
    // A silent updater has no screen to update. fUpdatingUi turns away a nested call that arrives
    // while this one is still running.
    if (!m_updater->showScreen() || fUpdatingUi)
        return;
    fUpdatingUi = true;
    const bool running = m_updater->isRunning();
    // During a run the timer delivers lines in batches; once the action has ended, every line
    // still waiting is shown at once.
    if (!running)
        flushLines();
    BtnDoUpdate->setVisible(!FAutoRunMode);
    btnCheckforUpdates->setVisible(!FAutoRunMode);
    BtnDoUpdate->setEnabled(!running);
    btnCheckforUpdates->setEnabled(!running);
    btnExit->setEnabled(!running);
    btnCancel->setEnabled(running);
    fUpdatingUi = false;
}

void TfrmProgramUpdater::runStateChanged()
{
    UpdateUi();
}

// After the check, UpdateUi sets the buttons back for the finished action.
void TfrmProgramUpdater::btnCheckforUpdatesClick()
{
    m_updater->setAction(utCheckForUpdates);
    m_updater->RunUpdateAction();
    UpdateUi();
}

// Asks for confirmation through Caution and then always requests utDoReleaseUpdate; a click during
// a run does nothing.
void TfrmProgramUpdater::BtnDoUpdateClick()
{
    if (m_updater->isRunning() || !Caution(QStringLiteral("Begin Update?")))
        return;
    m_updater->setAction(utDoReleaseUpdate);
    m_updater->RunUpdateAction();
}

// Only sets the updater's flag: per the updater, an unpacking stops at its next progress event,
// and a download still runs to its end.
void TfrmProgramUpdater::btnCancelClick()
{
    m_updater->cancel();
}

void TfrmProgramUpdater::btnExitClick()
{
    close();
}

// Any nonzero code puts panelText into the information panel and turns it yellow with a black
// border; it stays that way until progressCleared.
void TfrmProgramUpdater::progressLineAdded(const QString& line, int code, const QString& panelText)
{
    if (!m_updater->showScreen())
        return;
    if (code != 0) {
        lblUserInfo->setText(panelText);
        apnlUserInfo->setStyleSheet(
            QStringLiteral("#apnlUserInfo { background: #FFFF80; border: 1px solid #000000; }"));
    }
    m_pendingLines.append(line);
    // Only the first line of a burst starts the timer, so a batch reaches the list at most
    // kLineBatchMs (100 ms) after its first line.
    if (!m_flushLines->isActive())
        m_flushLines->start();
}

void TfrmProgramUpdater::flushLines()
{
    // Stopping the timer keeps a direct call from UpdateUi or shownLines from leaving a timeout
    // that would fire on an empty buffer.
    m_flushLines->stop();
    if (m_pendingLines.isEmpty())
        return;
    m_lines->append(m_pendingLines);
    m_pendingLines.clear();
    // The list follows the newest line.
    const QModelIndex last = m_lines->index(m_lines->rowCount() - 1);
    lbxProgress->setCurrentIndex(last);
    lbxProgress->scrollTo(last);
}

QStringList TfrmProgramUpdater::shownLines()
{
    flushLines();
    return m_lines->lines();
}

void TfrmProgramUpdater::progressCleared()
{
    // Dropping the timer and the waiting lines keeps lines of the previous run from showing up
    // after the clear.
    m_flushLines->stop();
    m_pendingLines.clear();
    m_lines->clear();
    lblUserInfo->clear();
    apnlUserInfo->setStyleSheet(QStringLiteral("#apnlUserInfo { background: #FFFFFF; border: none; }"));
}

void TfrmProgramUpdater::downloadStarted(const QString& fileName, const QString& server)
{
    if (!m_updater->showScreen() || !isVisible())
        return;
    // The dialog is created once and reused for every download. It is non-modal so that the
    // window's own Cancel still works, never resets or closes on its own, appears at once, and its
    // Cancel ends the download through cancelDownload.
    if (!m_download) {
        m_download = new QProgressDialog(this);
        m_download->setObjectName(QStringLiteral("dlgDownload"));
        m_download->setWindowTitle(QStringLiteral("Downloading"));
        m_download->setWindowModality(Qt::NonModal);
        m_download->setAutoReset(false);
        m_download->setAutoClose(false);
        m_download->setMinimumDuration(0);
        m_download->setMinimumWidth(420);
        connect(m_download, &QProgressDialog::canceled, m_updater.get(), &TProgramUpdater::cancelDownload);
    }
    m_downloadText = QStringLiteral("File: %1\nServer: %2").arg(fileName, server);
    m_downloadClock->start();
    // A 0..0 range shows a busy indicator until a total is known.
    m_download->setRange(0, 0);
    m_download->setValue(0);
    m_download->setLabelText(m_downloadText + QStringLiteral("\nElapsed: 0:00"));
    m_download->show();
    m_download->raise();
}

void TfrmProgramUpdater::downloadProgress(qint64 received, qint64 total)
{
    if (!m_download || !m_download->isVisible())
        return;
    const qint64 elapsed = m_downloadClock->elapsed();
    QString text = m_downloadText + QStringLiteral("\nElapsed: ") + duration(elapsed);
    // A per-mille scale keeps the value in int range for any size. For example, 30 MB of 120 MB
    // gives 250, and 40 s elapsed gives an estimate of 40000 × 90 / 30 = 120000 ms, shown as
    // "2:00". With an unknown total the busy indicator and elapsed time stay, with no estimate.
    if (total > 0) {
        m_download->setRange(0, 1000);
        m_download->setValue(int(received * 1000 / total));
        if (received > 0)
            text += QStringLiteral("   Estimated time left: ") + duration(elapsed * (total - received) / received);
    }
    m_download->setLabelText(text);
}

void TfrmProgramUpdater::downloadFinished()
{
    // The dialog is hidden rather than deleted, so the next download reuses it.
    if (m_download)
        m_download->hide();
}
