// The run summary beside the variogram plot: how the starts of the last run ended, how good its
// best model is, and the warnings on that model.
#pragma once

#include <QFrame>
#include <QString>

#include "shell/Comparison.h"
#include "shell/RunReportText.h"

class QTextBrowser;

namespace kardel {

inline constexpr char kNoRunSummaryText[] = "No run on the loaded lags yet: Run fits them and reports here how the "
                                            "starts ended and what to check in the best model.";
inline constexpr char kRunInProgressText[] = "A run is computing: its summary comes here when it ends.";
inline constexpr char kRunSummaryHeadingText[] = "Run summary";
inline constexpr char kWarningsHeadingText[] = "Warnings on the best model";
inline constexpr char kNoWarningsText[] = "None.";

// A read-only, scrollable text: the summary of one run, or a note that there is none (yet). What it
// shows comes from the shell's report lines and warning sentences, as kardel-fit --summary prints
// them.
class RunSummaryPanel : public QFrame {
    Q_OBJECT

public:
    explicit RunSummaryPanel(QWidget* parent = nullptr);

    // Shows the summary and the warnings of `run`.
    void showRun(const RunReportWithWarnings& run);
    // Back to the note that no run has been made on the loaded lags.
    void clear();
    // The note that a run is computing, whose summary comes at its end.
    void showRunInProgress();

    [[nodiscard]] bool hasRun() const { return hasRun_; }
    // Above whatever the panel shows: the criteria of the table's model and of the kept one, side
    // by side; empty rows take the comparison away.
    void showComparison(const std::vector<ComparisonRow>& rows);
    // What the panel shows, as plain text.
    [[nodiscard]] QString plainText() const;

    // The summary and the warnings of `run` as rich text: the panel's content, and the part of
    // the Fit Error box's tooltip that describes the run.
    [[nodiscard]] static QString runHtml(const RunReportWithWarnings& run);

private:
    void render();

    QTextBrowser* text_ = nullptr;
    bool hasRun_ = false;
    QString body_;        // the run's summary or the note
    QString comparison_;  // the comparison above it
};

} // namespace kardel
