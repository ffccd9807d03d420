// The variogram plot window: experimental points, the model of the table and its sill.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Criteria.h"
#include "core/fit/FitOptions.h"
#include "core/model/NestedModel.h"
#include "shell/FormatValue.h"
#include "core/io/VariogramReader.h"
#include "shell/ModelTable.h"
#include "shell/PlotModel.h"
#include "shell/Comparison.h"

class QChart;
class QChartView;
class QComboBox;
class QGraphicsSimpleTextItem;
class QLabel;
class QPushButton;
class QScatterSeries;
class QSplitter;
class QTimer;
class QValueAxis;

class QTabWidget;

namespace kardel {

class ResidualView;

class RunSummaryPanel;

inline constexpr char kPlotCaptionText[] = "Variogram";
inline constexpr char kSavePictureText[] = "Save picture";
// "%1" is the chosen file name.
inline constexpr char kPictureKindText[] = "Not saved: %1 is not a .png, .svg or .pdf name.";
inline constexpr char kPictureFailedText[] = "Not saved: %1: %2";
// The PNG scales offered beside the Save picture button, times the size on screen.
inline constexpr int kPictureScales[] = {1, 2, 4};

// Where the plot window opens beside the main window: both frames' top-left corners.
struct BesidePlacement {
    QPoint ownerTopLeft;
    QRect frame;
};

// One non-modal, resizable window titled "Variogram". It only reads what it is given: drawing
// never changes the model table, the lag table or the fitting state, and never shows an error
// box; what prevents a curve is written as a note inside the plot.
class PlotWindow : public QWidget {
    Q_OBJECT

public:
    // Asks for the path of a picture; an empty result means the user cancelled.
    using SaveDialog = std::function<QString(QWidget* parent)>;
    // Tells the user why a picture was not saved (a modal box by default).
    using MessageBox = std::function<void(QWidget* parent, const QString& text)>;

    // With a parent (the main window) it is still a window of its own, kept with its parent.
    explicit PlotWindow(QWidget* parent = nullptr);

    // The model that the ticked rows of `table` describe as the texts stand; fitErrorText is the
    // Fit Error box's text, shown in the title with the criterion's name.
    void showTable(const VariogramData& variogram, const ModelTable& table, Criterion method,
                   const std::string& fitErrorText);

    // A nested model in normalised units (the best model so far during a run) with its
    // criterion value; a bestError of 1e31 or more means no start has completed yet.
    void showModel(const VariogramData& variogram, const NestedModel& model, Criterion method, double bestError,
                   int roundDigits = kDefaultRoundDigits);

    // A plot model built elsewhere (the Directions window's plot of several directions) with
    // its title.
    // The Residuals tab is hidden: it belongs to the model of one table.
    void showPlot(PlotModel model, const std::string& title);

    // Writes the chart as PNG (its size on screen times the chosen pictureScale), SVG or PDF,
    // chosen by the extension of `path` (case ignored), replacing the file atomically. Returns
    // false for another extension or a failed write, and says why in a message box; an earlier
    // file then stays intact. A saved file is named in the status line for a few seconds.
    bool savePicture(const QString& path);

    // The PNG scale chosen beside the button: one of kPictureScales.
    [[nodiscard]] int pictureScale() const;
    void setPictureScale(int scale);

    // Replaces the save dialog of the "Save picture" button (tests pass a function).
    void setSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }
    // Replaces the message box of a failed save (tests pass a function).
    void setMessageBox(MessageBox box) { messageBox_ = std::move(box); }

    // Moves the window beside `owner`, inside the owner's screen, top edges level: right of its
    // frame, else left of it; where neither side has room but the screen holds both windows side
    // by side, the owner moves aside just enough; on a screen too small for both, the plot
    // stands at the screen's right edge, narrowed (to no less than kNarrowestBeside) so that it
    // does not cover the owner.
    void placeBeside(QWidget& owner);
    // That rule for frames: where the owner's frame and the plot's frame go.
    [[nodiscard]] static BesidePlacement placeBeside(const QRect& ownerFrame, const QSize& frameSize,
                                                      const QRect& available);

    // What is drawn, for the main window and the tests.
    [[nodiscard]] const PlotModel& model() const { return model_; }
    [[nodiscard]] QChart* chart() const { return chart_; }
    [[nodiscard]] QString noteText() const;
    [[nodiscard]] QString statusText() const;
    // The run summary beside the chart; the main window fills it.
    [[nodiscard]] RunSummaryPanel* runSummaryPanel() const { return summaryPanel_; }
    // The kept model's dashed curve and legend entry (nullopt: none); drawn at once and with
    // every picture after, until cleared.
    void setKept(const VariogramData& variogram, const std::optional<KeptModel>& kept, int roundDigits);
    [[nodiscard]] bool showsKept() const { return !keptCurve_.empty(); }

    // What the plot is of (the file's name and block), ahead of the title of every picture from
    // now on; empty: the title alone.
    void setSubject(const QString& subject);

    // The Residuals tab beside the chart's: the residuals of the one-table model shown.
    [[nodiscard]] ResidualView* residualView() const { return residualView_; }

    // The tooltip of an experimental point: lag number, distance, variogram value and pairs.
    [[nodiscard]] static QString pointToolTip(const PlotPoint& point);

    // Below kNarrowPlotWidth the run summary stands below the chart instead of beside it.
    static constexpr int kNarrowPlotWidth = 600;
    // The tick interval of an axis of `pixels` length from `min` to `max`: `step`, or the next
    // wider interval of 1, 2 or 5 times a power of ten, until every tick label has `room` pixels.
    [[nodiscard]] static double RoomyTickStep(double min, double max, double step, double pixels, double room);

signals:
    // "Keep for comparison" and "Clear comparison": the main window pins or clears the model.
    void keepRequested();
    void clearKeptRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void display(PlotModel model, const std::string& title);
    // The summary's side and the axes' tick intervals for the window's size.
    void fitToSize();
    struct SeriesLook;
    [[nodiscard]] std::vector<SeriesLook> seriesLooks() const;
    void draw();
    void placeNote();
    void onPointHovered(const QScatterSeries* series, const QPointF& point, bool state);
    void onSavePictureClicked();

    QChart* chart_ = nullptr;
    QChartView* chartView_ = nullptr;
    QGraphicsSimpleTextItem* note_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QComboBox* scaleBox_ = nullptr;
    QLabel* status_ = nullptr;
    RunSummaryPanel* summaryPanel_ = nullptr;
    ResidualView* residualView_ = nullptr;
    QTabWidget* tabs_ = nullptr;  // the chart and the residuals
    QPushButton* keepButton_ = nullptr;
    QPushButton* clearKeptButton_ = nullptr;
    std::vector<CurveSample> keptCurve_;
    QString keptLabel_;
    QString subject_;
    QString lastTitle_;  // the title of the last picture, without the subject
    QSplitter* body_ = nullptr;
    qreal legendPointSize_ = 0;  // the legend's type beside the chart  // the chart and the summary: side by side, or one above the other when narrow
    QTimer* statusTimer_ = nullptr;
    SaveDialog saveDialog_;
    MessageBox messageBox_;
    PlotModel model_;
    std::vector<std::pair<const QScatterSeries*, std::vector<PlotPoint>>> pointSeries_;
};

} // namespace kardel
