// The run summary panel of the plot window.
#include "gui/RunSummaryPanel.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace kardel {

namespace {

// Builds the panel's whole content as HTML and puts it into one QTextBrowser. Showing a run,
// clearing and announcing a run in progress each replace all of the text and set hasRun_ to match,
// so the flag is true only while a run's summary stands in the browser. The HTML of a run is made
// without touching the widget, so the same text can be used outside the panel.
constexpr int kPanelMinimumWidth = 170;
constexpr int kPanelPreferredWidth = 260;

// Labels, texts and warnings end up inside markup: a "<" or "&" in them must be escaped or it
// would be read as a tag or an entity.
QString Escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

} // namespace

RunSummaryPanel::RunSummaryPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("RunSummaryPanel"));
    setMinimumWidth(kPanelMinimumWidth);
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("RunSummaryText"));
    // A click on a link must not make the browser load another document in place of the summary.
    text_->setOpenLinks(false);
    text_->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    resize(kPanelPreferredWidth, height());
    clear();
}

void RunSummaryPanel::showRun(const RunReportWithWarnings& run)
{
    body_ = runHtml(run);
    hasRun_ = true;
    render();
}

namespace {
QString NoteHtml(const char* note) { return QStringLiteral("<p><i>%1</i></p>").arg(QString::fromLatin1(note).toHtmlEscaped()); }
} // namespace

void RunSummaryPanel::clear()
{
    body_ = NoteHtml(kNoRunSummaryText);
    hasRun_ = false;
    render();
}

void RunSummaryPanel::showRunInProgress()
{
    body_ = NoteHtml(kRunInProgressText);
    hasRun_ = false;
    render();
}

QString RunSummaryPanel::plainText() const { return text_->toPlainText(); }

void RunSummaryPanel::showComparison(const std::vector<ComparisonRow>& rows)
{
    comparison_.clear();
    if (!rows.empty()) {
        comparison_ = QStringLiteral("<p><b>%1</b></p><table cellspacing=\"0\" cellpadding=\"1\">"
                                     "<tr><td></td><td><b>this model</b>&nbsp;&nbsp;</td><td><b>kept</b></td></tr>")
                          .arg(QString::fromLatin1(kComparisonHeadingText));
        for (const ComparisonRow& row : rows)
            comparison_ += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2&nbsp;&nbsp;</td><td>%3</td></tr>")
                               .arg(Escaped(row.label), Escaped(row.current), Escaped(row.kept));
        comparison_ += QStringLiteral("</table>");
    }
    render();
}

void RunSummaryPanel::render() { text_->setHtml(comparison_ + body_); }

QString RunSummaryPanel::runHtml(const RunReportWithWarnings& run)
{
    // The summary as a table of label and text, then the warnings.
    QString html = QStringLiteral("<p><b>%1</b></p><table cellspacing=\"0\" cellpadding=\"1\">")
                       .arg(QString::fromLatin1(kRunSummaryHeadingText));
    // Both texts go into one arg() call, which fills the two places in a single pass: a "%2"
    // inside a label stays as it is.
    for (const ReportLine& line : RunReportLines(run.report))
        html += QStringLiteral("<tr><td valign=\"top\"><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(Escaped(line.label), Escaped(line.text));
    html += QStringLiteral("</table><p><b>%1</b></p>").arg(QString::fromLatin1(kWarningsHeadingText));
    // The summary table is closed by now, so returning here leaves complete markup.
    if (run.warnings.empty()) return html + QStringLiteral("<p>%1</p>").arg(QString::fromLatin1(kNoWarningsText));
    // One sentence a row, behind a bullet: a hanging indent that costs little of a narrow panel.
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
    for (const FitWarning& warning : run.warnings)
        html += QStringLiteral("<tr><td valign=\"top\">&bull;&nbsp;</td><td><font color=\"#961414\">%1</font></td></tr>")
                    .arg(Escaped(WarningSentence(warning, run.maxGamma)));
    return html + QStringLiteral("</table>");
}

} // namespace kardel
