// The Experimental variogram window: a point data file, its columns and summary, the type, the
// classes and the directions; the variograms of every direction and the variogram map, computed
// away from the GUI thread as the settings change; the way on to the fit, and Save....
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/io/PointData.h"
#include "core/variogram/ExperimentalVariogram.h"
#include "gui/widgets/PlatformUi.h"
#include "shell/VariogramSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTemporaryDir;
class QToolButton;

class QChart;
class QChartView;

namespace kardel {

inline constexpr char kVariogramCaptionText[] = "Experimental variogram";
inline constexpr char kNoDataFileText[] = "Open a point data file: a GSLIB (GeoEAS) file or a CSV table.";
inline constexpr char kComputingText[] = "Computing\u2026";
inline constexpr char kCancelledText[] = "Cancelled: change a setting to compute again.";

// The map beside the plot: a cell per lag vector coloured by its value, the directions of the
// table as wedges of their tolerance; a drag sets the azimuth of the current direction.
class VariogramMapView : public QWidget {
    Q_OBJECT

public:
    explicit VariogramMapView(QWidget* parent = nullptr);

    void setMap(const std::optional<VariogramMap>& map);
    void setDirections(const std::vector<Direction>& directions, int current);
    [[nodiscard]] const std::optional<VariogramMap>& map() const { return map_; }
    // The azimuth (0 to 180, clockwise from north) of the line from the centre through `point`.
    [[nodiscard]] std::optional<double> azimuthAt(const QPoint& point) const;
    // Where the grid is drawn: a square, the lag vector 0 at its centre.
    [[nodiscard]] QRectF gridRect() const;

    // Called with the azimuth under the mouse while the left button drags over the map.
    std::function<void(double azimuth)> azimuthDragged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    [[nodiscard]] QSize sizeHint() const override { return {300, 300}; }

private:
    std::optional<VariogramMap> map_;
    std::vector<Direction> directions_;
    int current_ = 0;
};

// What a computation gives the window.
struct VariogramResult {
    std::vector<ExperimentalBlock> blocks;
    std::optional<VariogramMap> map;
};

class VariogramWindow : public QWidget {
    Q_OBJECT

public:
    explicit VariogramWindow(PlatformUi& ui, QWidget* parent = nullptr);
    ~VariogramWindow() override;

    // Reads a point data file and fills the columns with its names (x, y, z and the variable
    // guessed from them), the summary and the classes; a file that cannot be read is shown in
    // the red line and leaves the window empty.
    void openDataFile(const QString& path);
    // Reads a gamv parameter file and its data file, and takes its columns, classes,
    // directions, trimming and first variogram into the controls; a fault is shown in the red line.
    void openGamvParameters(const QString& path);

    // How Use hands the variograms on: the file of the blocks, the directions' roles (several
    // blocks go to the Directions window) and the angles of the Major direction.
    struct Handover {
        std::string fileName;
        std::vector<std::optional<Role>> roles;  // empty for one block
        std::array<std::string, 3> angles;
    };
    std::function<void(const Handover&)> useBlocks;

    // The computation: immediately (rather than after the short wait that gathers typing).
    void recomputeNow();
    [[nodiscard]] bool computing() const { return running_ != nullptr; }
    [[nodiscard]] const std::optional<VariogramResult>& result() const { return result_; }
    [[nodiscard]] const VariogramSetup& setup() const { return setup_; }
    [[nodiscard]] const PointTable& table() const { return table_; }
    // Threads of the computations (0: every core).
    void setJobs(int jobs) { jobs_ = jobs; }
    // Computations finished and shown since the window was made.
    [[nodiscard]] int redrawCount() const { return redraws_; }

    // Controls.
    QLineEdit* dataFileEdit = nullptr;        // "VarioDataFileEdit"
    QToolButton* browseButton = nullptr;      // "VarioBrowseButton"
    QPushButton* gamvButton = nullptr;        // "VarioGamvButton": Open gamv parameters...
    QComboBox* xBox = nullptr;                // "VarioXBox"
    QComboBox* yBox = nullptr;                // "VarioYBox"
    QComboBox* zBox = nullptr;                // "VarioZBox": "(none)" first
    QComboBox* tailBox = nullptr;             // "VarioTailBox": the variable, the tail of a cross type
    QComboBox* headBox = nullptr;             // "VarioHeadBox": the head of a cross type
    QLabel* summaryLabel = nullptr;           // "VarioSummaryLabel"
    QComboBox* typeBox = nullptr;             // "VarioTypeBox"
    QLineEdit* cutEdit = nullptr;             // "VarioCutEdit": cutoff or category of the indicator types
    QComboBox* ruleBox = nullptr;             // "VarioRuleBox": GSLIB or gstat classes
    QLineEdit* lagCountEdit = nullptr;        // "VarioLagCountEdit"
    QLineEdit* lagDistanceEdit = nullptr;     // "VarioLagDistanceEdit"
    QLineEdit* lagToleranceEdit = nullptr;    // "VarioLagToleranceEdit"
    QLineEdit* cutoffEdit = nullptr;          // "VarioCutoffEdit"
    QLineEdit* widthEdit = nullptr;           // "VarioWidthEdit"
    QLineEdit* trimMinEdit = nullptr;         // "VarioTrimMinEdit"
    QLineEdit* trimMaxEdit = nullptr;         // "VarioTrimMaxEdit"
    QCheckBox* standardizeBox = nullptr;      // "VarioStandardizeBox"
    QTableWidget* directionsTable = nullptr;  // "VarioDirectionsTable"
    QPushButton* addDirectionButton = nullptr;     // "VarioAddDirectionButton"
    QPushButton* removeDirectionButton = nullptr;  // "VarioRemoveDirectionButton"
    QLabel* problemLabel = nullptr;           // "VarioProblemLabel": red, empty when the settings are fine
    QLabel* statusLabel = nullptr;            // "VarioStatusLabel"
    QProgressBar* progressBar = nullptr;      // "VarioProgressBar"
    QPushButton* cancelButton = nullptr;      // "VarioCancelButton"
    QChartView* chartView = nullptr;          // "VarioChartView"
    VariogramMapView* mapView = nullptr;      // "VarioMapView"
    QPushButton* useButton = nullptr;         // "VarioUseButton"
    QPushButton* saveButton = nullptr;        // "VarioSaveButton"

    // Handlers.
    void onBrowseClicked();
    void onGamvClicked();
    void onColumnsChanged();
    void onSettingsChanged();
    void onAddDirection();
    void onRemoveDirection();
    void onCancelClicked();
    void onUseClicked();
    void onSaveClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void connectControls();
    void guarded(void (VariogramWindow::*handler)());
    [[nodiscard]] VariogramSettings settings() const;
    void fillColumns(const std::vector<std::size_t>& picks);
    void showSummary();
    void showRuleFields();
    void addDirectionRow(const DirectionTexts& texts);
    void startComputation();
    void stopComputation();
    void reapThreads();
    void showResult();
    void drawPlot();
    void showProblem(const QString& text);
    // Why Use or Save has nothing to take: a computation running, no data, the settings' problem.
    [[nodiscard]] std::string nothingShownText(const char* action) const;
    // The blocks of the last result written into a file that the main window loads.
    [[nodiscard]] std::optional<std::string> writeHandoverFile();

    struct Job {
        std::atomic<bool> cancel{false};
        std::atomic<long long> done{0}, total{0};
        std::thread thread;
    };

    PlatformUi& ui_;
    PointTable table_;
    QString dataPath_;
    std::string fileProblem_;  // why the last data file could not be read
    VariogramSetup setup_;
    std::optional<VariogramResult> result_;
    double variance_ = 0;  // of the points kept, for the dashed line
    QTimer settle_;        // gathers the changes of typing into one computation
    QTimer progressTimer_;
    std::shared_ptr<Job> running_;
    std::vector<std::shared_ptr<Job>> stale_;  // cancelled, their threads not joined yet
    int generation_ = 0;
    int jobs_ = 0;
    int redraws_ = 0;
    bool filling_ = false;  // the program fills controls: no recomputation per control
    bool placed_ = false;
    QString folder_;
    std::unique_ptr<QTemporaryDir> handoverDir_;
};

} // namespace kardel
