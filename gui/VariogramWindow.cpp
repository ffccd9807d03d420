// The Experimental variogram window.
#include "gui/VariogramWindow.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "core/data/Errors.h"
#include "core/io/AtomicFile.h"
#include "core/io/GamvFiles.h"
#include "gui/Preferences.h"

namespace kardel {
namespace {

constexpr char kPlaceKey[] = "VariogramWindow";
constexpr int kSettleMilliseconds = 150;
constexpr int kDirectionColumns = 6;
constexpr const char* kDirectionHeaders[kDirectionColumns] = {"Azimuth", "Tolerance", "Bandwidth",
                                                              "Dip", "Dip tol.", "V. bandwidth"};
constexpr const char* kDirectionTips[kDirectionColumns] = {
    "Azimuth in degrees, clockwise from north (+y); drag on the map to set it",
    "Half angle of the direction's window in degrees; 90 or more takes every azimuth (omnidirectional)",
    "Largest distance of a pair from the direction's line, horizontally",
    "Dip in degrees, up from the horizontal (with a z column)",
    "Half angle of the dip window in degrees; 90 or more takes every dip",
    "Largest distance of a pair from the direction's line, vertically"};
const std::array<QColor, 6> kColours = {QColor(31, 119, 180), QColor(214, 39, 40), QColor(44, 160, 44),
                                        QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207)};

template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

std::string LocalName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QColor DirectionColour(std::size_t d) { return kColours[d % kColours.size()]; }

// A colour from blue (low) through green to yellow (high), for t in [0, 1].
QColor Ramp(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromHsvF(static_cast<float>(0.66 - 0.5 * t), 0.85f, static_cast<float>(0.55 + 0.4 * t));
}

// The columns guessed from the names: x, y, z and the first other column of numbers.
std::vector<std::size_t> GuessColumns(const PointTable& table)
{
    const std::vector<std::string>& names = table.names;
    const auto numeric = [&](std::size_t i) { return i >= table.textCells.size() || table.textCells[i].empty(); };
    auto find = [&](std::initializer_list<const char*> candidates) -> std::size_t {
        for (const char* candidate : candidates)
            for (std::size_t i = 0; i < names.size(); ++i)
                if (QString::fromStdString(names[i]).trimmed().compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
                    return i;
        return kNoColumn;
    };
    std::size_t x = find({"x", "easting", "east", "xcoord", "x coordinate"});
    std::size_t y = find({"y", "northing", "north", "ycoord", "y coordinate"});
    const std::size_t z = find({"z", "elevation", "depth", "zcoord", "z coordinate"});
    std::vector<std::size_t> free;  // numeric columns other than the coordinates found
    for (std::size_t i = 0; i < names.size(); ++i)
        if (numeric(i) && i != x && i != y && i != z) free.push_back(i);
    if (x == kNoColumn && !free.empty()) x = free.front(), free.erase(free.begin());
    if (y == kNoColumn && !free.empty()) y = free.front(), free.erase(free.begin());
    if (x == kNoColumn) x = 0;
    if (y == kNoColumn) y = x == 0 ? 1 : 0;
    std::size_t variable = free.empty() ? kNoColumn : free.front();
    if (variable == kNoColumn) variable = names.size() - 1;
    return {x, y, z, variable};
}

} // namespace

// --- the map ------------------------------------------------------------------------------------

VariogramMapView::VariogramMapView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(300, 300);
    setMouseTracking(false);
}

void VariogramMapView::setMap(const std::optional<VariogramMap>& map)
{
    map_ = map;
    update();
}

void VariogramMapView::setDirections(const std::vector<Direction>& directions, int current)
{
    directions_ = directions;
    current_ = current;
    update();
}

QRectF VariogramMapView::gridRect() const
{
    const double side = std::max(10, std::min(width(), height() - 18) - 12);
    return {(width() - side) / 2, 6, side, side};
}

std::optional<double> VariogramMapView::azimuthAt(const QPoint& point) const
{
    const QRectF r = gridRect();
    const double dx = point.x() - r.center().x();
    const double dy = r.center().y() - point.y();  // up is north
    if (std::hypot(dx, dy) < 3) return std::nullopt;
    double azimuth = std::atan2(dx, dy) * 180 / std::numbers::pi;
    azimuth = std::fmod(azimuth + 360, 180);  // a direction and its opposite are one
    return std::round(azimuth * 10) / 10;
}

void VariogramMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (const auto azimuth = azimuthAt(event->position().toPoint()); azimuth && azimuthDragged) azimuthDragged(*azimuth);
}

void VariogramMapView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    if (const auto azimuth = azimuthAt(event->position().toPoint()); azimuth && azimuthDragged) azimuthDragged(*azimuth);
}

void VariogramMapView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRectF r = gridRect();
    p.fillRect(r, QColor(235, 235, 235));
    if (!map_ || map_->cells.empty()) {
        p.drawText(r, Qt::AlignCenter, tr("No map"));
        return;
    }
    const int nx = map_->grid.nx, ny = map_->grid.ny;
    double low = 0, high = 0;
    bool any = false;
    for (const MapCell& c : map_->cells)
        if (c.pairs > 0) {
            low = any ? std::min(low, c.gamma) : c.gamma;
            high = any ? std::max(high, c.gamma) : c.gamma;
            any = true;
        }
    const double cw = r.width() / (2 * nx + 1), ch = r.height() / (2 * ny + 1);
    for (int j = -ny; j <= ny; ++j)
        for (int i = -nx; i <= nx; ++i) {
            const MapCell& c = map_->cells[static_cast<std::size_t>((i + nx) + (j + ny) * (2 * nx + 1))];
            if (c.pairs == 0) continue;
            const QRectF cell(r.left() + (i + nx) * cw, r.top() + (ny - j) * ch, cw + 0.5, ch + 0.5);
            p.fillRect(cell, Ramp(high > low ? (c.gamma - low) / (high - low) : 0.5));
        }
    // The directions as wedges of their tolerance, out to the edge of the grid.
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = r.center();
    const double radius = r.width() / 2;
    for (std::size_t d = 0; d < directions_.size(); ++d) {
        const Direction& dir = directions_[d];
        QColor colour = DirectionColour(d);
        QPen pen(colour.darker(120), static_cast<int>(d) == current_ ? 2.5 : 1.5);
        p.setPen(pen);
        colour.setAlpha(50);
        p.setBrush(colour);
        if (dir.azimuthTolerance >= 90) {
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(centre, radius, radius);
            continue;
        }
        // Qt's angles: counter-clockwise from east, in 1/16 degree; an azimuth is clockwise from north.
        for (const double sense : {0.0, 180.0}) {
            const double start = 90 - (dir.azimuth + sense) - dir.azimuthTolerance;
            QPainterPath wedge(centre);
            wedge.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start,
                        2 * dir.azimuthTolerance);
            wedge.closeSubpath();
            p.drawPath(wedge);
        }
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.drawText(QRectF(0, r.bottom() + 2, width(), 16), Qt::AlignCenter,
               tr("%1 \u2013 %2 across \u00b1%3").arg(low, 0, 'g', 3).arg(high, 0, 'g', 3).arg(nx * map_->grid.dx, 0, 'g', 4));
}

// --- the window ---------------------------------------------------------------------------------

VariogramWindow::VariogramWindow(PlatformUi& ui, QWidget* parent) : QWidget(parent, Qt::Window), ui_(ui)
{
    buildControls();
    connectControls();
    showRuleFields();
    showProblem(QString::fromLatin1(kNoDataFileText));
}

VariogramWindow::~VariogramWindow()
{
    // The main window closed with this one open: no close event came here.
    if (isVisible()) RememberWindowPlace(*this, QString::fromLatin1(kPlaceKey));
    if (running_) stale_.push_back(std::exchange(running_, nullptr));
    for (const auto& job : stale_) {
        job->cancel = true;
        if (job->thread.joinable()) job->thread.join();
    }
}

void VariogramWindow::guarded(void (VariogramWindow::*handler)())
{
    Guarded(ui_, [this, handler] { (this->*handler)(); });
}

void VariogramWindow::buildControls()
{
    setObjectName(QStringLiteral("VariogramWindow"));
    setWindowTitle(QString::fromLatin1(kVariogramCaptionText));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    outer->addLayout(left, 0);

    // Data
    auto* dataGroup = new QGroupBox(tr("Data"), this);
    auto* dataLayout = new QGridLayout(dataGroup);
    dataFileEdit = Named(new QLineEdit(dataGroup), "VarioDataFileEdit");
    dataFileEdit->setReadOnly(true);
    dataFileEdit->setToolTip(tr("The point data file: a GSLIB (GeoEAS) file, or a CSV or blank-separated table with a header"));
    browseButton = Named(new QToolButton(dataGroup), "VarioBrowseButton");
    browseButton->setText(tr("..."));
    browseButton->setToolTip(tr("Open a point data file"));
    gamvButton = Named(new QPushButton(tr("Open gamv parameters..."), dataGroup), "VarioGamvButton");
    gamvButton->setToolTip(tr("Take the data file, columns, classes, directions and variogram of a gamv parameter file"));
    dataLayout->addWidget(new QLabel(tr("File"), dataGroup), 0, 0);
    dataLayout->addWidget(dataFileEdit, 0, 1, 1, 3);
    dataLayout->addWidget(browseButton, 0, 4);
    dataLayout->addWidget(gamvButton, 1, 1, 1, 4);
    auto column = [&](const char* name, const char* caption, const char* tip, int row, int col) {
        auto* box = Named(new QComboBox(dataGroup), name);
        box->setToolTip(tr(tip));
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        dataLayout->addWidget(new QLabel(tr(caption), dataGroup), row, col);
        dataLayout->addWidget(box, row, col + 1);
        return box;
    };
    xBox = column("VarioXBox", "x", "The column of the x coordinates (east)", 2, 0);
    yBox = column("VarioYBox", "y", "The column of the y coordinates (north)", 2, 2);
    zBox = column("VarioZBox", "z", "The column of the z coordinates, or (none) for points in a plane", 3, 0);
    tailBox = column("VarioTailBox", "Variable", "The variable (the tail variable of a cross-semivariogram)", 3, 2);
    headBox = column("VarioHeadBox", "Head", "The head variable of a cross-semivariogram", 4, 2);
    summaryLabel = Named(new QLabel(dataGroup), "VarioSummaryLabel");
    summaryLabel->setWordWrap(true);
    summaryLabel->setToolTip(tr("The points within the trimming limits: their number, extent, mean and variance"));
    dataLayout->addWidget(summaryLabel, 5, 0, 1, 5);
    left->addWidget(dataGroup);

    // Variogram: type, classes, trimming
    auto* varGroup = new QGroupBox(tr("Variogram"), this);
    auto* form = new QGridLayout(varGroup);
    typeBox = Named(new QComboBox(varGroup), "VarioTypeBox");
    for (int t = 1; t <= 10; ++t) typeBox->addItem(QString::fromLatin1(VariogramTypeTitle(static_cast<VariogramType>(t))), t);
    typeBox->setToolTip(tr("The variogram type, as GSLIB defines it"));
    cutEdit = Named(new QLineEdit(varGroup), "VarioCutEdit");
    cutEdit->setToolTip(tr("The cutoff of the indicator type, the category of the categorical indicator"));
    ruleBox = Named(new QComboBox(varGroup), "VarioRuleBox");
    ruleBox->addItem(tr("GSLIB classes"));
    ruleBox->addItem(tr("gstat classes"));
    ruleBox->setToolTip(tr("GSLIB: lags k\u00b7distance \u00b1 tolerance after a class of distance 0; gstat: classes of one width up to the cutoff"));
    auto edit = [&](const char* name, const char* tip) {
        auto* e = Named(new QLineEdit(varGroup), name);
        e->setToolTip(tr(tip));
        return e;
    };
    lagCountEdit = edit("VarioLagCountEdit", "GSLIB: the number of lags");
    lagDistanceEdit = edit("VarioLagDistanceEdit", "GSLIB: the lag distance");
    lagToleranceEdit = edit("VarioLagToleranceEdit", "GSLIB: the lag tolerance (0: half the lag distance)");
    cutoffEdit = edit("VarioCutoffEdit", "gstat: the largest distance");
    widthEdit = edit("VarioWidthEdit", "gstat: the width of a class");
    trimMinEdit = edit("VarioTrimMinEdit", "Values below this are left out (missing-value codes such as -999)");
    trimMaxEdit = edit("VarioTrimMaxEdit", "Values at or above this are left out");
    trimMinEdit->setText(QStringLiteral("-1e21"));
    trimMaxEdit->setText(QStringLiteral("1e21"));
    standardizeBox = Named(new QCheckBox(tr("Standardize sill"), varGroup), "VarioStandardizeBox");
    standardizeBox->setToolTip(tr("Divide semivariograms and indicator variograms by the variance"));
    int row = 0;
    form->addWidget(new QLabel(tr("Type"), varGroup), row, 0);
    form->addWidget(typeBox, row, 1);
    form->addWidget(new QLabel(tr("Cutoff/category"), varGroup), row, 2);
    form->addWidget(cutEdit, row++, 3);
    form->addWidget(new QLabel(tr("Classes"), varGroup), row, 0);
    form->addWidget(ruleBox, row++, 1);
    form->addWidget(new QLabel(tr("Lags"), varGroup), row, 0);
    form->addWidget(lagCountEdit, row, 1);
    form->addWidget(new QLabel(tr("Lag distance"), varGroup), row, 2);
    form->addWidget(lagDistanceEdit, row++, 3);
    form->addWidget(new QLabel(tr("Lag tolerance"), varGroup), row, 0);
    form->addWidget(lagToleranceEdit, row++, 1);
    form->addWidget(new QLabel(tr("Cutoff"), varGroup), row, 0);
    form->addWidget(cutoffEdit, row, 1);
    form->addWidget(new QLabel(tr("Width"), varGroup), row, 2);
    form->addWidget(widthEdit, row++, 3);
    form->addWidget(new QLabel(tr("Trim min"), varGroup), row, 0);
    form->addWidget(trimMinEdit, row, 1);
    form->addWidget(new QLabel(tr("Trim max"), varGroup), row, 2);
    form->addWidget(trimMaxEdit, row++, 3);
    form->addWidget(standardizeBox, row++, 0, 1, 4);
    left->addWidget(varGroup);

    // Directions
    auto* dirGroup = new QGroupBox(tr("Directions"), this);
    auto* dirLayout = new QVBoxLayout(dirGroup);
    directionsTable = Named(new QTableWidget(0, kDirectionColumns, dirGroup), "VarioDirectionsTable");
    directionsTable->setToolTip(tr("One variogram per row; the current row is the one a drag on the map turns"));
    for (int c = 0; c < kDirectionColumns; ++c) {
        auto* header = new QTableWidgetItem(QString::fromLatin1(kDirectionHeaders[c]));
        header->setToolTip(tr(kDirectionTips[c]));
        directionsTable->setHorizontalHeaderItem(c, header);
    }
    directionsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    directionsTable->verticalHeader()->setDefaultSectionSize(22);
    directionsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    directionsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    directionsTable->setMinimumHeight(110);
    dirLayout->addWidget(directionsTable);
    auto* dirButtons = new QHBoxLayout();
    addDirectionButton = Named(new QPushButton(tr("Add"), dirGroup), "VarioAddDirectionButton");
    addDirectionButton->setToolTip(tr("Add a direction: the current one turned by 90 degrees (Ctrl+Shift+A)"));
    removeDirectionButton = Named(new QPushButton(tr("Remove"), dirGroup), "VarioRemoveDirectionButton");
    removeDirectionButton->setToolTip(tr("Remove the current direction"));
    dirButtons->addWidget(addDirectionButton);
    dirButtons->addWidget(removeDirectionButton);
    dirButtons->addStretch(1);
    dirLayout->addLayout(dirButtons);
    left->addWidget(dirGroup, 1);

    problemLabel = Named(new QLabel(this), "VarioProblemLabel");
    problemLabel->setStyleSheet(QStringLiteral("color: red"));
    problemLabel->setWordWrap(true);
    problemLabel->setToolTip(tr("What keeps the settings from being computed"));
    left->addWidget(problemLabel);

    // Right: plot and map, progress, Use and Save
    auto* right = new QVBoxLayout();
    outer->addLayout(right, 1);
    auto* pictures = new QSplitter(Qt::Horizontal, this);
    auto* chart = new QChart();
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chartView = Named(new QChartView(chart, pictures), "VarioChartView");
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(360, 300);
    chartView->setToolTip(tr("The variogram of every direction: points sized by their pairs, the variance dashed"));
    mapView = Named(new VariogramMapView(pictures), "VarioMapView");
    mapView->setToolTip(tr("The variogram map: the value of every lag vector; the directions as wedges. "
                           "Drag to set the azimuth of the current direction"));
    pictures->addWidget(chartView);
    pictures->addWidget(mapView);
    pictures->setStretchFactor(0, 1);
    pictures->setStretchFactor(1, 1);
    pictures->setSizes({380, 340});
    right->addWidget(pictures, 1);
    auto* runRow = new QHBoxLayout();
    statusLabel = Named(new QLabel(this), "VarioStatusLabel");
    statusLabel->setToolTip(tr("The state of the computation and of the last save"));
    progressBar = Named(new QProgressBar(this), "VarioProgressBar");
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressBar->setToolTip(tr("The computation's progress"));
    cancelButton = Named(new QPushButton(tr("Cancel"), this), "VarioCancelButton");
    cancelButton->setToolTip(tr("Stop the computation (Esc); a change of a setting computes again"));
    cancelButton->setEnabled(false);
    runRow->addWidget(statusLabel, 1);
    runRow->addWidget(progressBar, 1);
    runRow->addWidget(cancelButton);
    right->addLayout(runRow);
    auto* useRow = new QHBoxLayout();
    useButton = Named(new QPushButton(tr("Use"), this), "VarioUseButton");
    useButton->setToolTip(tr("Fit these variograms: one direction loads into the main window, several open the "
                             "Directions window with their roles (Ctrl+Return)"));
    saveButton = Named(new QPushButton(tr("Save..."), this), "VarioSaveButton");
    saveButton->setToolTip(tr("Write the variograms in gamv's layout, and beside them the gamv parameter file of "
                              "these settings (Ctrl+S)"));
    useRow->addStretch(1);
    useRow->addWidget(saveButton);
    useRow->addWidget(useButton);
    right->addLayout(useRow);

    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMilliseconds);
    progressTimer_.setInterval(100);
    resize(1240, 700);
}

void VariogramWindow::connectControls()
{
    connect(browseButton, &QToolButton::clicked, this, [this] { guarded(&VariogramWindow::onBrowseClicked); });
    connect(gamvButton, &QPushButton::clicked, this, [this] { guarded(&VariogramWindow::onGamvClicked); });
    for (QComboBox* box : {xBox, yBox, zBox, tailBox, headBox})
        connect(box, &QComboBox::currentIndexChanged, this, [this](int) { guarded(&VariogramWindow::onColumnsChanged); });
    connect(typeBox, &QComboBox::currentIndexChanged, this, [this](int) { guarded(&VariogramWindow::onSettingsChanged); });
    connect(ruleBox, &QComboBox::currentIndexChanged, this, [this](int) {
        showRuleFields();
        guarded(&VariogramWindow::onSettingsChanged);
    });
    for (QLineEdit* e : {cutEdit, lagCountEdit, lagDistanceEdit, lagToleranceEdit, cutoffEdit, widthEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { guarded(&VariogramWindow::onSettingsChanged); });
    for (QLineEdit* e : {trimMinEdit, trimMaxEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { guarded(&VariogramWindow::onColumnsChanged); });
    connect(standardizeBox, &QCheckBox::toggled, this, [this] { guarded(&VariogramWindow::onSettingsChanged); });
    connect(directionsTable, &QTableWidget::itemChanged, this, [this] { guarded(&VariogramWindow::onSettingsChanged); });
    connect(directionsTable, &QTableWidget::currentCellChanged, this, [this] {
        if (setup_.valid()) mapView->setDirections(setup_.options.directions, directionsTable->currentRow());
    });
    connect(addDirectionButton, &QPushButton::clicked, this, [this] { guarded(&VariogramWindow::onAddDirection); });
    connect(removeDirectionButton, &QPushButton::clicked, this, [this] { guarded(&VariogramWindow::onRemoveDirection); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { guarded(&VariogramWindow::onCancelClicked); });
    connect(useButton, &QPushButton::clicked, this, [this] { guarded(&VariogramWindow::onUseClicked); });
    connect(saveButton, &QPushButton::clicked, this, [this] { guarded(&VariogramWindow::onSaveClicked); });
    connect(&settle_, &QTimer::timeout, this, [this] { guarded(&VariogramWindow::startComputation); });
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        if (!running_) return;
        const long long total = running_->total;
        progressBar->setRange(0, total > 0 ? 1000 : 0);
        if (total > 0) progressBar->setValue(static_cast<int>(1000 * running_->done / total));
    });
    mapView->azimuthDragged = [this](double azimuth) {
        int row = directionsTable->currentRow();
        if (row < 0) row = 0;
        if (row >= directionsTable->rowCount()) return;
        QTableWidgetItem* item = directionsTable->item(row, 0);
        if (item != nullptr) item->setText(QString::number(azimuth));
    };
    // Esc cancels a computation; an open cell editor keeps it to end its edit.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { guarded(&VariogramWindow::onCancelClicked); });
    auto* use = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(use, &QShortcut::activated, useButton, &QPushButton::click);
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, saveButton, &QPushButton::click);
    auto* add = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), this);
    connect(add, &QShortcut::activated, addDirectionButton, &QPushButton::click);
}

// --- data -----------------------------------------------------------------------------------

void VariogramWindow::onBrowseClicked()
{
    const auto chosen = ui_.askOpenFile({QStringLiteral("*.csv *.dat *.txt *.gslib *.geoeas"), QStringLiteral("*.*")}, 1, folder_);
    if (!chosen || chosen->isEmpty()) return;
    openDataFile(*chosen);
}

void VariogramWindow::openDataFile(const QString& path)
{
    stopComputation();
    result_.reset();
    try {
        table_ = ReadPointTableWithText(LocalName(path));
    } catch (const std::exception& e) {
        table_ = {};
        dataPath_.clear();
        dataFileEdit->setText(path);
        fillColumns({});
        fileProblem_ = e.what();
        setup_ = {};
        setup_.problem = fileProblem_;
        showProblem(QString::fromStdString(fileProblem_));
        drawPlot();
        mapView->setMap(std::nullopt);
        return;
    }
    fileProblem_.clear();
    dataPath_ = path;
    dataFileEdit->setText(path);
    folder_ = QFileInfo(path).absolutePath();
    fillColumns(GuessColumns(table_));
    const ClassTexts classes = DefaultClasses(SummarisePoints(table_, static_cast<std::size_t>(xBox->currentIndex()),
                                                              static_cast<std::size_t>(yBox->currentIndex()),
                                                              zBox->currentIndex() > 0 ? static_cast<std::size_t>(zBox->currentIndex() - 1) : kNoColumn,
                                                              static_cast<std::size_t>(tailBox->currentIndex()), -1e21, 1e21));
    filling_ = true;
    lagCountEdit->setText(QString::fromStdString(classes.lagCount));
    lagDistanceEdit->setText(QString::fromStdString(classes.lagDistance));
    lagToleranceEdit->setText(QString::fromStdString(classes.lagTolerance));
    cutoffEdit->setText(QString::fromStdString(classes.cutoff));
    widthEdit->setText(QString::fromStdString(classes.width));
    if (directionsTable->rowCount() == 0) addDirectionRow(OmnidirectionalTexts());
    filling_ = false;
    showRuleFields();  // the dip columns with a z column
    showSummary();
    recomputeNow();
}

void VariogramWindow::onGamvClicked()
{
    const auto chosen = ui_.askOpenFile({QStringLiteral("*.par"), QStringLiteral("*.*")}, 1, folder_);
    if (!chosen || chosen->isEmpty()) return;
    openGamvParameters(*chosen);
}

void VariogramWindow::openGamvParameters(const QString& path)
{
    GamvParameters par;
    try {
        par = ReadGamvParameters(LocalName(path));
    } catch (const std::exception& e) {
        showProblem(QString::fromStdString(e.what()));
        return;
    }
    // The data file as the parameter file names it, from the current folder, else beside it.
    QString dataFile = QString::fromStdString(par.dataFile);
    const QString beside = QFileInfo(path).absoluteDir().filePath(dataFile);
    if (!QFileInfo::exists(dataFile) && QFileInfo(dataFile).isRelative() && QFileInfo::exists(beside)) dataFile = beside;
    openDataFile(dataFile);
    if (table_.names.empty()) return;
    const int columns = static_cast<int>(table_.names.size());
    auto fits = [&](int c) { return c >= 1 && c <= columns; };
    const VariogramRequest& first = par.options.variograms.front();
    const int tail = par.variableColumns.at(static_cast<std::size_t>(first.tail));
    const int head = par.variableColumns.at(static_cast<std::size_t>(first.head));
    if (!fits(par.columnX) || !fits(par.columnY) || (par.columnZ != 0 && !fits(par.columnZ)) || !fits(tail) || !fits(head)) {
        showProblem(tr("%1: a column it names is not in %2 (%3 columns)").arg(path, dataFile).arg(columns));
        return;
    }
    filling_ = true;
    xBox->setCurrentIndex(par.columnX - 1);
    yBox->setCurrentIndex(par.columnY - 1);
    zBox->setCurrentIndex(par.columnZ);
    tailBox->setCurrentIndex(tail - 1);
    headBox->setCurrentIndex(head - 1);
    typeBox->setCurrentIndex(static_cast<int>(first.type) - 1);
    cutEdit->setText(NeedsCutoff(first.type) ? QString::number(first.cutoff, 'g', 17) : QString());
    ruleBox->setCurrentIndex(0);
    lagCountEdit->setText(QString::number(par.options.lagCount));
    lagDistanceEdit->setText(QString::number(par.options.lagDistance, 'g', 17));
    lagToleranceEdit->setText(QString::number(par.options.lagTolerance, 'g', 17));
    trimMinEdit->setText(QString::number(par.options.trimMin, 'g', 17));
    trimMaxEdit->setText(QString::number(par.options.trimMax, 'g', 17));
    standardizeBox->setChecked(par.options.standardize);
    directionsTable->setRowCount(0);
    for (const Direction& d : par.options.directions) {
        DirectionTexts t;
        const double values[] = {d.azimuth, d.azimuthTolerance, d.bandwidth, d.dip, d.dipTolerance, d.verticalBandwidth};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = QString::number(values[i], 'g', 17).toStdString();
        addDirectionRow(t);
    }
    filling_ = false;
    showRuleFields();
    onColumnsChanged();
    recomputeNow();
}

void VariogramWindow::fillColumns(const std::vector<std::size_t>& picks)
{
    filling_ = true;
    QStringList names;
    for (const std::string& name : table_.names) names << QString::fromStdString(name);
    for (QComboBox* box : {xBox, yBox, tailBox, headBox}) {
        box->clear();
        box->addItems(names);
    }
    zBox->clear();
    zBox->addItem(tr("(none)"));
    zBox->addItems(names);
    if (picks.size() == 4) {
        xBox->setCurrentIndex(static_cast<int>(picks[0]));
        yBox->setCurrentIndex(static_cast<int>(picks[1]));
        zBox->setCurrentIndex(picks[2] == kNoColumn ? 0 : static_cast<int>(picks[2]) + 1);
        tailBox->setCurrentIndex(static_cast<int>(picks[3]));
        headBox->setCurrentIndex(static_cast<int>(picks[3]));
    }
    filling_ = false;
}

VariogramSettings VariogramWindow::settings() const
{
    VariogramSettings s;
    auto pick = [](const QComboBox* box) { return box->currentIndex() < 0 ? kNoColumn : static_cast<std::size_t>(box->currentIndex()); };
    s.x = pick(xBox);
    s.y = pick(yBox);
    s.z = zBox->currentIndex() > 0 ? static_cast<std::size_t>(zBox->currentIndex() - 1) : kNoColumn;
    s.tail = pick(tailBox);
    s.head = pick(headBox);
    s.type = static_cast<VariogramType>(typeBox->currentData().toInt());
    s.cut = cutEdit->text().toStdString();
    s.rule = ruleBox->currentIndex() == 1 ? LagRule::Gstat : LagRule::Gslib;
    s.classes = {lagCountEdit->text().toStdString(), lagDistanceEdit->text().toStdString(),
                 lagToleranceEdit->text().toStdString(), cutoffEdit->text().toStdString(), widthEdit->text().toStdString()};
    s.trimMin = trimMinEdit->text().toStdString();
    s.trimMax = trimMaxEdit->text().toStdString();
    s.standardize = standardizeBox->isChecked();
    s.directions.clear();
    for (int r = 0; r < directionsTable->rowCount(); ++r) {
        DirectionTexts t;
        for (int c = 0; c < kDirectionColumns; ++c) {
            const QTableWidgetItem* item = directionsTable->item(r, c);
            t[static_cast<std::size_t>(c)] = item != nullptr ? item->text().trimmed().toStdString() : std::string();
        }
        s.directions.push_back(t);
    }
    return s;
}

void VariogramWindow::showSummary()
{
    const VariogramSettings s = settings();
    double trimMin = -1e21, trimMax = 1e21;
    (void)ParseNumber(s.trimMin, trimMin);
    (void)ParseNumber(s.trimMax, trimMax);
    const bool usable = !table_.names.empty() && s.x < table_.names.size() && s.y < table_.names.size() &&
                        s.tail < table_.names.size() && (s.z == kNoColumn || s.z < table_.names.size());
    if (!usable) {
        summaryLabel->clear();
        variance_ = 0;
        return;
    }
    const PointSummary summary = SummarisePoints(table_, s.x, s.y, s.z, s.tail, trimMin, trimMax);
    variance_ = summary.variance;
    summaryLabel->setText(QString::fromStdString(PointSummaryText(summary)));
}

void VariogramWindow::showRuleFields()
{
    const bool gslib = ruleBox->currentIndex() == 0;
    lagCountEdit->setEnabled(gslib);
    lagDistanceEdit->setEnabled(gslib);
    lagToleranceEdit->setEnabled(gslib);
    cutoffEdit->setEnabled(!gslib);
    widthEdit->setEnabled(!gslib);
    const VariogramType type = static_cast<VariogramType>(typeBox->currentData().toInt());
    cutEdit->setEnabled(NeedsCutoff(type));
    headBox->setEnabled(type == VariogramType::CrossSemivariogram);
    const bool z = zBox->currentIndex() > 0 && gslib;
    for (int c = 3; c < kDirectionColumns; ++c) directionsTable->setColumnHidden(c, !z);
    directionsTable->setColumnHidden(2, !gslib);
}

void VariogramWindow::onColumnsChanged()
{
    if (filling_) return;
    showSummary();
    onSettingsChanged();
}

void VariogramWindow::onSettingsChanged()
{
    if (filling_) return;
    showRuleFields();
    settle_.start();
}

// --- directions -----------------------------------------------------------------------------

void VariogramWindow::addDirectionRow(const DirectionTexts& texts)
{
    const bool filling = filling_;
    filling_ = true;
    const int row = directionsTable->rowCount();
    directionsTable->insertRow(row);
    for (int c = 0; c < kDirectionColumns; ++c) {
        auto* item = new QTableWidgetItem(QString::fromStdString(texts[static_cast<std::size_t>(c)]));
        item->setToolTip(tr(kDirectionTips[c]));
        directionsTable->setItem(row, c, item);
    }
    filling_ = filling;
}

void VariogramWindow::onAddDirection()
{
    // The current direction turned by 90 degrees, with a tolerance of its own; from an
    // omnidirectional row, north with 22.5.
    const VariogramSettings s = settings();
    const int current = std::max(0, directionsTable->currentRow());
    DirectionTexts t{"0", "22.5", "1e21", "0", "90", "1e21"};
    if (current < static_cast<int>(s.directions.size())) {
        const DirectionTexts& from = s.directions[static_cast<std::size_t>(current)];
        double azimuth = 0, tolerance = 90;
        if (ParseNumber(from[0], azimuth) && ParseNumber(from[1], tolerance) && tolerance < 90) {
            t = from;
            t[0] = QString::number(std::fmod(azimuth + 90, 180), 'g', 10).toStdString();
        }
    }
    addDirectionRow(t);
    directionsTable->setCurrentCell(directionsTable->rowCount() - 1, 0);
    onSettingsChanged();
}

void VariogramWindow::onRemoveDirection()
{
    const int row = directionsTable->currentRow();
    if (row < 0 || directionsTable->rowCount() == 0) return;
    directionsTable->removeRow(row);
    onSettingsChanged();
}

// --- the computation --------------------------------------------------------------------------

void VariogramWindow::recomputeNow()
{
    settle_.stop();
    startComputation();
}

void VariogramWindow::showProblem(const QString& text)
{
    problemLabel->setText(text);
    problemLabel->setVisible(!text.isEmpty());
}

void VariogramWindow::stopComputation()
{
    settle_.stop();
    if (running_) {
        running_->cancel = true;
        stale_.push_back(std::exchange(running_, nullptr));
    }
    progressTimer_.stop();
    cancelButton->setEnabled(false);
    reapThreads();
}

void VariogramWindow::reapThreads()
{
    // A cancelled computation stops within a moment; it is joined once it has said it ends.
    std::erase_if(stale_, [](const std::shared_ptr<Job>& job) {
        if (job->total >= 0) return false;  // still running
        if (job->thread.joinable()) job->thread.join();
        return true;
    });
}

void VariogramWindow::startComputation()
{
    stopComputation();
    if (table_.names.empty()) {
        setup_ = {};
        setup_.problem = fileProblem_.empty() ? std::string(kNoDataFileText) : fileProblem_;
        showProblem(QString::fromStdString(setup_.problem));
        return;
    }
    setup_ = ReadVariogramSettings(table_, settings());
    showProblem(QString::fromStdString(setup_.problem));
    if (!setup_.valid()) return;
    mapView->setDirections(setup_.options.directions, directionsTable->currentRow());
    auto job = std::make_shared<Job>();
    running_ = job;
    const int generation = ++generation_;
    VariogramOptions options = setup_.options;
    options.jobs = jobs_;
    const PointSet points = setup_.points;
    const MapOptions grid = setup_.map;
    statusLabel->setText(QString::fromLatin1(kComputingText));
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    cancelButton->setEnabled(true);
    progressTimer_.start();
    job->thread = std::thread([this, job, generation, points, options, grid] {
        auto outcome = std::make_shared<VariogramResult>();
        std::string fault;
        bool cancelled = false;
        try {
            VariogramProgress progress;
            progress.cancel = &job->cancel;
            long long before = 0;  // the map's work follows the blocks' on one bar
            progress.progress = [&](std::int64_t done, std::int64_t total) {
                job->done = before + done;
                job->total = std::max<long long>(job->total, before + total);
            };
            outcome->blocks = ComputeVariograms(points, options, progress);
            before = job->total;
            job->total = 2 * before;
            std::vector<VariogramMap> maps = ComputeVariogramMaps(points, options, grid, progress);
            if (!maps.empty()) outcome->map = std::move(maps.front());
        } catch (const VariogramCancelled&) {
            cancelled = true;
        } catch (const std::exception& e) {
            fault = e.what();
        }
        const bool wasCancelled = cancelled || job->cancel;
        QMetaObject::invokeMethod(
            this,
            [this, job, generation, outcome, fault, wasCancelled] {
                job->total = -1;  // ended: the thread may be joined
                if (job != running_ || generation != generation_) {
                    reapThreads();
                    return;
                }
                if (job->thread.joinable()) job->thread.join();
                running_ = nullptr;
                progressTimer_.stop();
                cancelButton->setEnabled(false);
                progressBar->setRange(0, 1000);
                progressBar->setValue(wasCancelled ? 0 : 1000);
                if (wasCancelled) {
                    statusLabel->setText(QString::fromLatin1(kCancelledText));
                    return;
                }
                if (!fault.empty()) {
                    statusLabel->clear();
                    setup_.problem = fault;
                    showProblem(QString::fromStdString(fault));
                    return;
                }
                result_ = std::move(*outcome);
                showResult();
            },
            Qt::QueuedConnection);
    });
}

void VariogramWindow::onCancelClicked()
{
    if (!running_) return;
    stopComputation();
    statusLabel->setText(QString::fromLatin1(kCancelledText));
    progressBar->setValue(0);
}

void VariogramWindow::showResult()
{
    std::int64_t pairs = 0;
    for (const ExperimentalBlock& b : result_->blocks)
        for (const ExperimentalLag& l : b.lags) pairs += l.pairs;
    statusLabel->setText(tr("%n variogram(s), %1 pairs", "", static_cast<int>(result_->blocks.size())).arg(pairs));
    drawPlot();
    mapView->setMap(result_->map);
    ++redraws_;
}

void VariogramWindow::drawPlot()
{
    QChart* chart = chartView->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    if (!result_ || result_->blocks.empty()) return;
    auto* axisX = new QValueAxis();
    auto* axisY = new QValueAxis();
    axisX->setTitleText(tr("Distance"));
    axisY->setTitleText(QString::fromLatin1(VariogramTypeTitle(result_->blocks.front().variogram.type)));
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    double xMax = 0, yMin = 0, yMax = 0;
    std::int64_t mostPairs = 1;
    for (const ExperimentalBlock& b : result_->blocks)
        for (const ExperimentalLag& l : b.lags)
            if (l.pairs > 0 && l.distance > 0) {
                xMax = std::max(xMax, l.distance);
                yMin = std::min(yMin, l.gamma);
                yMax = std::max(yMax, l.gamma);
                mostPairs = std::max(mostPairs, l.pairs);
            }
    // The variance as a dashed line, for the types whose sill it is.
    const VariogramType type = result_->blocks.front().variogram.type;
    const bool sill = type == VariogramType::Semivariogram || type == VariogramType::Covariance;
    const double variance = setup_.options.standardize && type == VariogramType::Semivariogram ? 1.0 : variance_;
    if (sill && variance > 0) yMax = std::max(yMax, variance);
    // Three sizes of point, by their pairs against the most pairs of a lag.
    constexpr std::array<double, 3> kSizes = {6, 9, 13};
    for (std::size_t d = 0; d < result_->blocks.size(); ++d) {
        const ExperimentalBlock& b = result_->blocks[d];
        std::array<QScatterSeries*, 3> series{};
        for (std::size_t k = 0; k < series.size(); ++k) {
            series[k] = new QScatterSeries();
            series[k]->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            series[k]->setMarkerSize(kSizes[k]);
            series[k]->setColor(DirectionColour(d));
            series[k]->setBorderColor(DirectionColour(d).darker(140));
            const Direction& dir = b.direction;
            series[k]->setName(dir.azimuthTolerance >= 90 ? tr("%1: omnidirectional").arg(d + 1)
                                                          : tr("%1: azimuth %2").arg(d + 1).arg(dir.azimuth));
        }
        for (const ExperimentalLag& l : b.lags) {
            if (l.pairs <= 0 || l.distance <= 0) continue;
            const double share = static_cast<double>(l.pairs) / static_cast<double>(mostPairs);
            series[share > 0.66 ? 2 : share > 0.33 ? 1 : 0]->append(l.distance, l.gamma);
        }
        for (std::size_t k = 0; k < series.size(); ++k) {
            chart->addSeries(series[k]);
            series[k]->attachAxis(axisX);
            series[k]->attachAxis(axisY);
            if (k > 0)
                for (QLegendMarker* marker : chart->legend()->markers(series[k])) marker->setVisible(false);
        }
    }
    if (sill && variance > 0) {
        auto* line = new QLineSeries();
        line->setName(tr("variance"));
        QPen pen(Qt::darkGray, 1.5, Qt::DashLine);
        line->setPen(pen);
        line->append(0, variance);
        line->append(xMax * 1.05, variance);
        chart->addSeries(line);
        line->attachAxis(axisX);
        line->attachAxis(axisY);
    }
    axisX->setRange(0, xMax > 0 ? xMax * 1.05 : 1);
    axisY->setRange(yMin < 0 ? yMin * 1.1 : 0, yMax > 0 ? yMax * 1.1 : 1);
    axisX->applyNiceNumbers();
    axisY->applyNiceNumbers();
}

// --- use and save -----------------------------------------------------------------------------

std::optional<std::string> VariogramWindow::writeHandoverFile()
{
    if (!handoverDir_) handoverDir_ = std::make_unique<QTemporaryDir>();
    if (!handoverDir_->isValid()) {
        ui_.showError("No folder for the variograms could be made: " + handoverDir_->errorString().toStdString());
        return std::nullopt;
    }
    const QString base = QFileInfo(dataPath_).completeBaseName();
    const std::string name = LocalName(handoverDir_->filePath((base.isEmpty() ? QStringLiteral("points") : base) +
                                                                 QStringLiteral("-variogram.out")));
    ReplaceFileAtomically(name, FormatGamvOutput(result_->blocks));
    return name;
}

std::string VariogramWindow::nothingShownText(const char* action) const
{
    if (running_) return std::string("The variograms are being computed: ") + action + " them once they are shown.";
    if (table_.names.empty()) return std::string("There are no variograms to ") + action + ": " + kNoDataFileText;
    return std::string("There are no variograms to ") + action + " yet" +
           (setup_.problem.empty() ? std::string(".") : ": " + setup_.problem);
}

void VariogramWindow::onUseClicked()
{
    if (!result_ || result_->blocks.empty() || running_) {
        ui_.showMessage(nothingShownText("use"));
        return;
    }
    const std::optional<std::string> file = writeHandoverFile();
    if (!file) return;
    Handover handover;
    handover.fileName = *file;
    std::vector<Direction> directions;
    for (const ExperimentalBlock& b : result_->blocks) directions.push_back(b.direction);
    if (directions.size() > 1) handover.roles = PresetRoles(directions);
    const Direction& major = directions.front();
    handover.angles = {QString::number(major.azimuthTolerance >= 90 ? 0 : major.azimuth, 'g', 10).toStdString(),
                       QString::number(setup_.points.hasZ() ? major.dip : 0, 'g', 10).toStdString(), "0"};
    if (useBlocks) useBlocks(handover);
}

void VariogramWindow::onSaveClicked()
{
    if (!result_ || result_->blocks.empty() || running_) {
        ui_.showMessage(nothingShownText("save"));
        return;
    }
    const auto target = [](const QString& chosen, int filterIndex) {
        return filterIndex == 1 && QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".out") : chosen;
    };
    const auto answer = ui_.askSaveFile({QStringLiteral("*.out"), QStringLiteral("*.*")}, 1, target, folder_);
    if (!answer || answer->path.isEmpty()) return;
    const QString out = target(answer->path, answer->filterIndex);
    const QFileInfo outInfo(out);
    const QString par = outInfo.dir().filePath(outInfo.completeBaseName() + QStringLiteral(".par"));
    // The parameter file names its files from its own folder where it can.
    const QFileInfo dataFile(dataPath_);
    const QString dataName =
        dataFile.absolutePath() == outInfo.absolutePath() ? dataFile.fileName() : dataFile.absoluteFilePath();
    try {
        ReplaceFileAtomically(LocalName(out), FormatGamvOutput(result_->blocks));
        const auto parameters = GamvParametersOf(setup_, settings(), LocalName(dataName), LocalName(outInfo.fileName()));
        if (parameters) {
            ReplaceFileAtomically(LocalName(par), FormatGamvParameters(*parameters));
            statusLabel->setText(tr("Saved %1 and %2").arg(outInfo.fileName(), QFileInfo(par).fileName()));
        } else {
            statusLabel->setText(tr("Saved %1 (a gamv parameter file takes GSLIB's classes: none written)").arg(outInfo.fileName()));
        }
    } catch (const KardelError& e) {
        ui_.showError(e.what());
        return;
    }
    folder_ = outInfo.absolutePath();
}

// --- window -----------------------------------------------------------------------------------

void VariogramWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!placed_) {
        placed_ = true;
        (void)RestoreWindowPlace(*this, QString::fromLatin1(kPlaceKey));
    }
}

void VariogramWindow::closeEvent(QCloseEvent* event)
{
    stopComputation();
    RememberWindowPlace(*this, QString::fromLatin1(kPlaceKey));
    QWidget::closeEvent(event);
}

} // namespace kardel
