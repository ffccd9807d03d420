// What a window shows of its fitting run beside its own controls: the Run button's look, the
// fit options locked while the run starts and iterates, the progress bar, and the run summary
// beside the plot. The main window and the Directions window share it.
#pragma once

#include <QPixmap>

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/RunObserver.h"
#include "shell/RunReportText.h"

class QAbstractButton;
class QProgressBar;
class QWidget;

namespace kardel {

class PlotWindow;

// The two looks of the Run button.
enum class RunLook : std::uint8_t { Run, Cancel };

inline constexpr char kRunCaptionText[] = "Run";
inline constexpr char kCancelCaptionText[] = "Cancel";

// The Run button's pictures: the run triangle, and the stop square drawn over it while the run
// iterates. None: the button has its caption alone.
struct RunGlyphs {
    const QPixmap* run = nullptr;
    const QPixmap* stop = nullptr;
};

class RunStateView {
public:
    // The widgets and glyphs must outlive the view (all of them the window's).
    RunStateView(QAbstractButton& runButton, std::vector<QWidget*> options, QProgressBar& progressBar,
                 RunGlyphs glyphs = {});

    // Starting locks the options; Iterating turns Run into Cancel; Finishing and Idle undo both.
    void stateChanged(RunState state);
    // The Run button captioned "Run", or "Cancel"; with glyphs, the picture to match, repainted at once.
    void showLook(RunLook look);
    void progressRangeChanged(int maximum);
    void progressChanged(int position);

    // The panel beside the plot (when the plot window exists): the run's report, the note that a
    // run is computing, or that there is none.
    static void ShowSummary(PlotWindow* plot, const std::optional<RunReportWithWarnings>& report, bool computing);

private:
    QAbstractButton& runButton_;
    std::vector<QWidget*> options_;
    QProgressBar& progressBar_;
    RunGlyphs glyphs_;
};

} // namespace kardel
