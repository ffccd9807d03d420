// The run state as a window shows it.
#include "gui/RunStateView.h"

#include <QAbstractButton>
#include <QPainter>
#include <QProgressBar>
#include <QWidget>

#include <utility>

#include "gui/PlotWindow.h"
#include "gui/RunSummaryPanel.h"

namespace kardel {

RunStateView::RunStateView(QAbstractButton& runButton, std::vector<QWidget*> options, QProgressBar& progressBar,
                           RunGlyphs glyphs)
    : runButton_(runButton), options_(std::move(options)), progressBar_(progressBar), glyphs_(glyphs)
{
}

void RunStateView::stateChanged(RunState state)
{
    switch (state) {
    case RunState::Starting:
        for (QWidget* option : options_) option->setEnabled(false);
        break;
    case RunState::Iterating: showLook(RunLook::Cancel); break;
    case RunState::Cancelling: break;
    case RunState::Finishing:
    case RunState::Idle:
        for (QWidget* option : options_) option->setEnabled(true);
        showLook(RunLook::Run);
        break;
    }
}

void RunStateView::showLook(RunLook look)
{
    const bool cancel = look == RunLook::Cancel;
    runButton_.setText(QString::fromLatin1(cancel ? kCancelCaptionText : kRunCaptionText));
    if (glyphs_.run == nullptr || glyphs_.stop == nullptr) return;
    if (cancel) {
        // The stop square is drawn into the glyph over the picture it holds.
        QPixmap glyph = runButton_.icon().pixmap(glyphs_.run->size());
        QPainter painter(&glyph);
        painter.drawPixmap(0, 0, *glyphs_.stop);
        painter.end();
        runButton_.setIcon(glyph);
    } else {
        // Cleared, then the run triangle alone.
        runButton_.setIcon(*glyphs_.run);
    }
    runButton_.repaint();
}

void RunStateView::progressRangeChanged(int maximum) { progressBar_.setMaximum(maximum); }

void RunStateView::progressChanged(int position) { progressBar_.setValue(position); }

void RunStateView::ShowSummary(PlotWindow* plot, const std::optional<RunReportWithWarnings>& report, bool computing)
{
    if (plot == nullptr) return;
    RunSummaryPanel* panel = plot->runSummaryPanel();
    if (report) panel->showRun(*report);
    else if (computing) panel->showRunInProgress();
    else panel->clear();
}

} // namespace kardel
