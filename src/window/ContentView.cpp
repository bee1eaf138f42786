// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ContentView.h"

#include "intake/BlockedExtensions.h"
#include "intake/DropIntake.h"
#include "intake/FileList.h"
#include "intake/FileListAccessibility.h"
#include "style/Theme.h"
#include "window/Alerts.h"
#include "window/ButtonRow.h"
#include "window/ColumnLayout.h"
#include "window/MergeCommand.h"
#include "window/MergeEstimate.h"
#include "window/NoticeArea.h"
#include "window/PillButton.h"
#include "window/RoundedDropZone.h"
#include "window/SaveFolder.h"
#include "window/WindowAccessibility.h"
#include "window/WindowFrame.h"

#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace window {

namespace {

const QString kDropZoneDescription = QStringLiteral(
    "Drop files here, or press Return to choose them. Anywhere in the window Ctrl+O chooses files "
    "and Ctrl+V pastes files copied in a file manager.");
// Read with the window: what is there and how to add files without dragging.
const QString kWindowDescription = QStringLiteral(
    "Drag & Drop files onto the drop zone, or press Ctrl+O to choose them and Ctrl+V to paste them.");

} // namespace

ContentView::ContentView(platform::Desktop& desktop, QWidget* parent)
    : QWidget(parent)
    , m_state(intake::blockedExtensions())
    , m_desktop(desktop)
{
    installWindowAccessibility();
    setFixedSize(kContentSize);
    setAccessibleName(QStringLiteral("Tarvolo"));

    auto* column = new ColumnLayout(this);
    column->setContentsMargins(style::kStandardPadding, style::kStandardPadding, style::kStandardPadding,
                               style::kStandardPadding);
    column->setSpacing(kColumnSpacing);

    // A widget rather than a spacer item, so that the column's spacing follows it like any child.
    auto* space = new QWidget(this);
    space->setObjectName(QStringLiteral("flexibleSpace"));
    space->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    space->setMinimumHeight(0);
    column->addWidget(space);

    m_title = new QLabel(QStringLiteral("Drop your files here"), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(style::font(style::TextStyle::LargeTitle, QFont::Bold));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, style::white());
    m_title->setPalette(titlePalette);
    m_title->setContentsMargins(0, 0, 0, 10);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_title);
    column->setAlignment(m_title, Qt::AlignHCenter);

    m_dropZone = new RoundedDropZone(m_state, *this);
    m_dropZone->setObjectName(QStringLiteral("dropZone"));
    m_dropZone->setAccessibleDescription(kDropZoneDescription);
    column->addWidget(m_dropZone);

    // The list keeps its own fixed height, centred in a region that may grow taller. Where the
    // window cannot hold it whole with everything else, it is the one to give way, as far as
    // kListLeastHeight: it scrolls anyway.
    m_listRegion = new QWidget(this);
    m_listRegion->setObjectName(QStringLiteral("listRegion"));
    m_listRegion->setMinimumHeight(kListLeastHeight);
    m_listRegion->setMaximumHeight(kListRegionMaximumHeight);
    m_listRegion->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* regionLayout = new QVBoxLayout(m_listRegion);
    regionLayout->setContentsMargins(0, 0, 0, 0);
    m_fileList = new intake::FileList(m_state, m_listRegion);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setMinimumHeight(kListLeastHeight);
    regionLayout->addWidget(m_fileList, 0, Qt::AlignVCenter);
    column->addWidget(m_listRegion);
    column->setGivesWay(m_listRegion, intake::FileList::kHeight);

    m_buttonRow = new ButtonRow(this);
    m_buttonRow->setObjectName(QStringLiteral("buttonRow"));
    new MergeEstimate(m_state, *m_buttonRow->mergeButton());
    column->addWidget(m_buttonRow);

    m_notice = new NoticeArea(this);
    column->addWidget(m_notice);

    // Attached after everything else, the merge-complete alert before the error alert.
    m_alerts = new Alerts(m_state, *this, [this] { openSaveFolder(); });

    connect(m_dropZone, &RoundedDropZone::chooseFilesRequested, this, &ContentView::addFiles);
    connect(m_buttonRow->mergeButton(), &PillButton::clicked, this, &ContentView::mergeFiles);
    connect(m_buttonRow->clearAllButton(), &PillButton::clicked, this, &ContentView::clearAll);
    connect(m_notice->changeSaveFolderButton(), &PillButton::clicked, this, &ContentView::pickSaveFolder);
    connect(&m_state, &state::WindowState::changed, this, &ContentView::render);

    m_openShortcut = new QShortcut(QKeySequence::Open, this);
    m_pasteShortcut = new QShortcut(QKeySequence::Paste, this);
    connect(m_openShortcut, &QShortcut::activated, this, &ContentView::addFiles);
    connect(m_pasteShortcut, &QShortcut::activated, this, &ContentView::pasteFiles);

    // The view itself holds the focus at first, so that no control shows a ring and the first Tab
    // goes to the first control; a click on the background takes it back there.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);
    render();
}

ContentView::~ContentView()
{
    window::stopMerge(m_state);
    // The children read the state, which is a member: they go first.
    while (QWidget* child = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

void ContentView::mergeFiles()
{
    window::mergeFiles(m_state, m_desktop);
}

void ContentView::copyMergedToClipboard()
{
    m_state.setClipboardCopy(window::copyMergedToClipboard(m_desktop));
}

void ContentView::openSaveFolder()
{
    window::openSaveFolder(m_state, m_desktop);
}

void ContentView::clearAll()
{
    const bool hadFiles = !m_state.droppedFiles().isEmpty();
    m_state.setDroppedFiles({});
    if (hadFiles)
        intake::announce(*this, QStringLiteral("All files removed. The list is empty."));
}

void ContentView::pickSaveFolder()
{
    if (m_state.merging())
        return;
    window::pickSaveFolder(m_state, m_desktop, this);
}

void ContentView::addFiles()
{
    takeFiles(platform::DropItem::fromUrls(m_desktop.pickFiles(this)));
}

void ContentView::pasteFiles()
{
    takeFiles(m_desktop.copiedFiles());
}

void ContentView::takeFiles(const QList<platform::DropItem>& files)
{
    if (!files.isEmpty())
        intake::handleDrop(m_state, files);
}

void ContentView::closeEvent(QCloseEvent* event)
{
    window::stopMerge(m_state);
    QWidget::closeEvent(event);
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (const WindowFrame* frame = WindowFrame::of(*this); frame && frame->shaped()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(frame->contentShape(), style::windowBackground());
        painter.setRenderHint(QPainter::Antialiasing, false);
    } else {
        painter.fillRect(rect(), style::windowBackground());
    }
    m_dropZone->paintOverhang(painter);
}

void ContentView::render()
{
    const bool hasFiles = !m_state.droppedFiles().isEmpty();
    m_listRegion->setVisible(hasFiles);
    m_buttonRow->setVisible(hasFiles);
    m_dropZone->update();
    if (const QString caption = m_dropZone->caption(); m_dropZone->accessibleName() != caption)
        m_dropZone->setAccessibleName(caption);
    // How to add files is read with the window while there is nothing in it yet; once files are
    // listed, coming back to the window after each dialog says its name alone.
    if (const QString description = hasFiles ? QString() : kWindowDescription;
        accessibleDescription() != description)
        setAccessibleDescription(description);
    m_notice->setText(window::saveLocationText(m_state));
    if (PillButton* change = m_notice->changeSaveFolderButton();
        change->accessibleDescription() != window::saveFolderDescription(m_state))
        change->setAccessibleDescription(window::saveFolderDescription(m_state));
    m_alerts->render();
    // An alert holds the keyboard: files are not added behind it.
    const bool alerting = m_alerts->presented() != nullptr;
    m_openShortcut->setEnabled(!alerting);
    m_pasteShortcut->setEnabled(!alerting);
}

} // namespace window
