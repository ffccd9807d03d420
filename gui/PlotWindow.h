// The variogram plot window: experimental points, the model of the table and its sill.
#pragma once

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
class QGraphicsSimpleTextItem;
class QLabel;
class QPushButton;
class QScatterSeries;

inline constexpr char SPlotCaption[] = "Variogram";
inline constexpr char SSavePicture[] = "Save picture";

// One non-modal, resizable window titled "Variogram". It only reads what it is given: drawing
// never changes the model table, the lag table or the fitting state, and never shows an error
// box; what prevents a curve is written as a note inside the plot.
class TPlotWindow : public QWidget {
    Q_OBJECT

public:
    // Asks for the path of a picture; an empty result means the user cancelled.
    using TSaveDialog = std::function<QString(QWidget* parent)>;

    // With a parent (the main window) it is still a window of its own, kept with its parent.
    explicit TPlotWindow(QWidget* parent = nullptr);

    // The model that the ticked rows of `table` describe as the texts stand; fitErrorText is the
    // Fit Error box's text, shown in the title with the criterion's name.
    void Redraw(const kardel::TVariogramData& variogram, const kardel::TModelTable& table, kardel::TFitMethod method,
                const std::string& fitErrorText);

    // A structure list in normalised units (the best parameters so far during a run) with its
    // criterion value; a bestError of 1e31 or more means no start has completed yet.
    void ShowStructures(const kardel::TVariogramData& variogram, const kardel::TStructureList& structures, int count,
                        kardel::TFitMethod method, double bestError, int roundDigits = kardel::DefaultRoundDigits);

    // ShowStructures for BestX and BestError of the workspace, read with the layout of its
    // Structures (nugget: C; other structures: A, then C).
    void ShowBest(const kardel::TVariogramData& variogram, const kardel::TFitWorkspace& ws, kardel::TFitMethod method,
                  int roundDigits = kardel::DefaultRoundDigits);

    // Writes the chart at its current size as PNG or SVG, chosen by the extension of `path`
    // (case ignored), replacing the file atomically. Returns false, with the reason in the
    // status line, for another extension or a failed write; an earlier file then stays intact.
    bool SavePicture(const QString& path);

    // Replaces the save dialog of the "Save picture" button (tests pass a function).
    void SetSaveDialog(TSaveDialog dialog) { FSaveDialog = std::move(dialog); }

    // What is drawn, for the main window and the tests.
    [[nodiscard]] const kardel::TPlotModel& Model() const { return FModel; }
    [[nodiscard]] QChart* Chart() const { return FChart; }
    [[nodiscard]] QString NoteText() const;
    [[nodiscard]] QString StatusText() const;

    // The tooltip of an experimental point: lag number, distance, variogram value and pairs.
    [[nodiscard]] static QString PointToolTip(const kardel::TPlotPoint& point);

private:
    void Show(kardel::TPlotModel model, const std::string& title);
    void Draw();
    void PlaceNote();
    void PointHovered(const QScatterSeries* series, const QPointF& point, bool state);
    void SavePictureClick();

    QChart* FChart = nullptr;
    QChartView* FChartView = nullptr;
    QGraphicsSimpleTextItem* FNote = nullptr;
    QPushButton* FSaveButton = nullptr;
    QLabel* FStatus = nullptr;
    TSaveDialog FSaveDialog;
    kardel::TPlotModel FModel;
    std::vector<std::pair<const QScatterSeries*, std::vector<kardel::TPlotPoint>>> FPointSeries;
};
