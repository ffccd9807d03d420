// The main window's way to the Experimental variogram window and back: its button and key, and
// the variograms it hands on, loaded here or taken to the Directions window with their roles.
#include <QFile>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>

#include <utility>

#include "gui/DirectionsWindow.h"
#include "gui/MainWindow.h"
#include "gui/VariogramWindow.h"
#include "gui/WindowShortcuts.h"
#include "gui/widgets/PlatformUi.h"

namespace kardel {

void MainWindow::connectVariogramOpener()
{
    variogramButton->setToolTip(tr("Compute experimental variograms from a point data file (Ctrl+Shift+V)\n"
                                   "Right-click it to open gamv parameters"));
    connect(variogramButton, &QToolButton::clicked, this, [this] { Guarded(ui_, [this] { openVariogramWindow(); }); });
    // The menu opens with popup(), never from a held button: that would wait in a loop of its
    // own, inside a run's loop when the button is held during a fit.
    auto* menu = new QMenu(variogramButton);
    menu->setObjectName(QStringLiteral("VariogramMenu"));
    menu->addAction(tr("Open gamv parameters..."), this, [this] { Guarded(ui_, [this] { onGamvParametersClicked(); }); });
    variogramButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(variogramButton, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(variogramButton->mapToGlobal(at)); });
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), this);
    connect(key, &QShortcut::activated, variogramButton, &QToolButton::click);
    KeepShortcutsFromEveryControl(*this, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)});
}

void MainWindow::openVariogramWindow(const QString& dataPath)
{
    if (variogram_ == nullptr) {
        variogram_ = new VariogramWindow(ui_, this);
        variogram_->useBlocks = [this](const VariogramWindow::Handover& handover) {
            Guarded(ui_, [this, &handover] {
                // The blocks as a loaded file; several go to the Directions window at once.
                auto chooser = std::exchange(blockChooser_, [](const std::vector<VariogramBlock>&) {
                    return BlockChoice{BlockChoice::Kind::Directions, 0};
                });
                try {
                    openLocalFile(handover.fileName);
                } catch (...) {
                    blockChooser_ = std::move(chooser);
                    throw;
                }
                blockChooser_ = std::move(chooser);
                if (handover.roles.empty() || directions_ == nullptr || !directions_->isVisible()) {
                    raise();
                    activateWindow();
                    return;
                }
                directions_->chooseDirections({handover.roles, handover.angles});
            });
        };
    }
    variogram_->show();
    variogram_->raise();
    variogram_->activateWindow();
    if (!dataPath.isEmpty()) variogram_->openDataFile(dataPath);
}

void MainWindow::onGamvParametersClicked()
{
    const auto chosen = ui_.askOpenFile({QStringLiteral("*.par"), QStringLiteral("*.*")}, 1, dialogFolder_);
    if (!chosen || chosen->isEmpty()) return;
    openVariogramWindow();
    variogram_->openGamvParameters(*chosen);
}

} // namespace kardel
