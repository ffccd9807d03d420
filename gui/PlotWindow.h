// The variogram plot window: experimental points, the model of the table and its sill.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "core/model/Criteria.h"
#include "core/fit/FitWorkspace.h"
#include "shell/FormatValue.h"
#include "core/io/VariogramReader.h"
#include "shell/ModelTable.h"
#include "shell/PlotModel.h"

class QChart;
class QChartView;
class QComboBox;
class QGraphicsSimpleTextItem;
class QLabel;
class QPushButton;
class QScatterSeries;
class QTimer;
class QValueAxis;

inline constexpr char kPlotCaptionText[] = "Variogram";
inline constexpr char kSavePictureText[] = "Save picture";
// "%1" is the chosen file name.
inline constexpr char kPictureKindText[] = "Not saved: %1 is not a .png, .svg or .pdf name.";
inline constexpr char kPictureFailedText[] = "Not saved: %1: %2";
// The PNG scales offered beside the Save picture button, times the size on screen.
inline constexpr int kPictureScales[] = {1, 2, 4};

// Where the plot window opens beside the main window: both frames' top-left corners.
struct BesidePlacement {
    QPoint OwnerTopLeft;
    QRect Frame;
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
    void Redraw(const kardel::VariogramData& variogram, const kardel::ModelTable& table, kardel::Criterion method,
                const std::string& fitErrorText);

    // A structure list in normalised units (the best parameters so far during a run) with its
    // criterion value; a bestError of 1e31 or more means no start has completed yet.
    void ShowStructures(const kardel::VariogramData& variogram, const kardel::StructureList& structures, int count,
                        kardel::Criterion method, double bestError, int roundDigits = kardel::kDefaultRoundDigits);

    // ShowStructures for BestX and BestError of the workspace, read with the layout of its
    // Structures (nugget: C; other structures: A, then C).
    void ShowBest(const kardel::VariogramData& variogram, const kardel::FitWorkspace& ws, kardel::Criterion method,
                  int roundDigits = kardel::kDefaultRoundDigits);

    // Writes the chart as PNG (its size on screen times the chosen PictureScale), SVG or PDF,
    // chosen by the extension of `path` (case ignored), replacing the file atomically. Returns
    // false for another extension or a failed write, and says why in a message box; an earlier
    // file then stays intact. A saved file is named in the status line for a few seconds.
    bool SavePicture(const QString& path);

    // The PNG scale chosen beside the button: one of kPictureScales.
    [[nodiscard]] int PictureScale() const;
    void SetPictureScale(int scale);

    // Replaces the save dialog of the "Save picture" button (tests pass a function).
    void SetSaveDialog(SaveDialog dialog) { FSaveDialog = std::move(dialog); }
    // Replaces the message box of a failed save (tests pass a function).
    void SetMessageBox(MessageBox box) { FMessageBox = std::move(box); }

    // Moves the window beside `owner`, inside the owner's screen, top edges level: right of its
    // frame, else left of it; where neither side has room but the screen holds both windows side
    // by side, the owner moves aside just enough; on a screen too small for both, the plot
    // stands at the screen's right edge.
    void PlaceBeside(QWidget& owner);
    // That rule for frames: where the owner's frame and the plot's frame go.
    [[nodiscard]] static BesidePlacement PlaceBeside(const QRect& ownerFrame, const QSize& frameSize,
                                                      const QRect& available);

    // What is drawn, for the main window and the tests.
    [[nodiscard]] const kardel::PlotModel& Model() const { return FModel; }
    [[nodiscard]] QChart* Chart() const { return FChart; }
    [[nodiscard]] QString NoteText() const;
    [[nodiscard]] QString StatusText() const;

    // The tooltip of an experimental point: lag number, distance, variogram value and pairs.
    [[nodiscard]] static QString PointToolTip(const kardel::PlotPoint& point);

private:
    void Show(kardel::PlotModel model, const std::string& title);
    void Draw();
    void AddSill(QValueAxis* axisX, QValueAxis* axisY);
    void PlaceNote();
    void PointHovered(const QScatterSeries* series, const QPointF& point, bool state);
    void SavePictureClick();

    QChart* FChart = nullptr;
    QChartView* FChartView = nullptr;
    QGraphicsSimpleTextItem* FNote = nullptr;
    QPushButton* FSaveButton = nullptr;
    QComboBox* FScaleBox = nullptr;
    QLabel* FStatus = nullptr;
    QTimer* FStatusTimer = nullptr;
    SaveDialog FSaveDialog;
    MessageBox FMessageBox;
    kardel::PlotModel FModel;
    std::vector<std::pair<const QScatterSeries*, std::vector<kardel::PlotPoint>>> FPointSeries;
};
