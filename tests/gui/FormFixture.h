// A fresh main window per test, driven with mouse and key events through the recording
// platform layer; shared by the window tests.
#pragma once

#include <QFile>
#include <QSettings>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/AboutBox.h"
#include "tests/gui/RecordingUi.h"
#include "gui/DirectionsWindow.h"
#include "gui/MainWindow.h"

namespace kardel::test {

using Strings = std::vector<std::string>;

// Two lags, raw Gamma 1 and 2 (MaxGamma 2), pairs 10 and 20.
inline constexpr char kTwoLags[] = "two lags\n1 1 1 10\n2 2 2 20\n";
// A small spherical-looking variogram that takes the minimiser a few iterations per start.
inline constexpr char kFiveLags[] =
    "five lags\n1 10 0.30 100\n2 20 0.55 120\n3 30 0.75 130\n4 40 0.90 110\n5 50 0.95 90\n";

class MainWindowFixture {
protected:
    std::unique_ptr<RecordingUi> ui_;
    std::unique_ptr<MainWindow> form_;
    AboutBox* about_ = nullptr;
    std::unique_ptr<QTemporaryDir> dir_;

    // The window as the program starts it, shown, with its About box; false if it cannot be.
    bool CreateForm()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid()) return false;
        // Every window test keeps its settings (recent files, window places) in its own folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_->filePath(QStringLiteral("settings")));
        ui_ = std::make_unique<RecordingUi>();
        form_ = std::make_unique<MainWindow>(*ui_);
        about_ = new AboutBox(*ui_, form_.get());
        form_->setAboutBox(about_);
        form_->show();
        return QTest::qWaitForWindowExposed(form_.get());
    }

    void DestroyForm()
    {
        form_.reset();
        ui_.reset();
        dir_.reset();
    }

    template <typename T>
    T* Control(const char* name) const
    {
        T* control = form_->findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr) qFatal("no control %s", name);
        return control;
    }
    QToolButton* Button(const char* name) const { return Control<QToolButton>(name); }
    StringGrid* Grid() const { return Control<StringGrid>("AdvStringGrid1"); }
    QString FitError() const { return Control<QLineEdit>("Edit6")->text(); }
    QString cell(int col, int row) const { return Grid()->cell(col, row); }
    // The digits of the results: the hidden Round box.
    int RoundDigits() const { return Control<QSpinBox>("SpinEdit1")->value(); }
    // Undo and redo as the table's menu gives them (nothing during a run).
    void UndoModel() { TriggerTableMenu("UndoModelAction"); }
    void RedoModel() { TriggerTableMenu("RedoModelAction"); }
    void TriggerTableMenu(const char* action)
    {
        emit Control<QMenu>("ModelTableMenu")->aboutToShow();
        Control<QAction>(action)->trigger();
    }

    void ClickCell(int col, int row) { QTest::mouseClick(Grid(), Qt::LeftButton, {}, Grid()->cellRect(col, row).center()); }
    void ClickButton(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
    // Types into a cell and commits the edit with Enter.
    void TypeCell(int col, int row, const QString& text)
    {
        ClickCell(col, row);
        QTest::keyClicks(Grid(), text);
        QTest::keyClick(Grid(), Qt::Key_Return);
    }

    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir_->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Loads `bytes` through the browse button and the injected dialog answer.
    void Load(const QByteArray& bytes, const QString& name = QStringLiteral("lags.out"))
    {
        ui_->openAnswers.push_back(WriteFile(name, bytes));
        ClickButton("SpeedButton1");
    }
    // Runs `action` once, at the first turn of the event loop at which `ready` holds: the run
    // computes on threads of its own, so what it has reached is waited for, not assumed.
    void When(std::function<bool()> ready, std::function<void()> action)
    {
        auto* poll = new QTimer(form_.get());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, ready = std::move(ready), action = std::move(action)] {
            if (!ready()) return;
            poll->stop();
            poll->deleteLater();
            action();
        });
        poll->start(0);
    }
    [[nodiscard]] bool RunIterating() const { return form_->runController().state() == RunState::Iterating; }
    [[nodiscard]] int StartsCombined() const { return Control<QProgressBar>("ProgressBar1")->value(); }
    // The Directions window (nullptr before its first opening) and its controls by their object
    // names, as the main window's are found.
    [[nodiscard]] DirectionsWindow* Directions() const { return form_->directionsWindow(); }
    template <typename T>
    T* InDirections(const QString& name) const
    {
        T* control = Directions()->findChild<T*>(name);
        if (control == nullptr) qFatal("no control %s", qPrintable(name));
        return control;
    }
    template <typename T>
    T* InDirections(const char* name) const
    {
        return InDirections<T>(QString::fromLatin1(name));
    }
    // The numbered controls of the Directions window ("RoleBox1", "RoleBox2", ...), in their order.
    template <typename T>
    std::vector<T*> NumberedInDirections(const char* prefix) const
    {
        std::vector<T*> controls;
        while (T* control = Directions()->findChild<T*>(QString::fromLatin1(prefix) + QString::number(controls.size() + 1)))
            controls.push_back(control);
        return controls;
    }
    std::vector<QComboBox*> RoleBoxes() const { return NumberedInDirections<QComboBox>("RoleBox"); }
    StringGrid* DirectionsGrid() const { return InDirections<StringGrid>("DirectionsGrid"); }
    QPushButton* DirectionsPush(const char* name) const { return InDirections<QPushButton>(name); }
    QLineEdit* DirectionsFitErrorEdit() const { return InDirections<QLineEdit>("DirectionsFitErrorEdit"); }
    // "MajorErrorEdit", "MinorErrorEdit", "VerticalErrorEdit".
    QLineEdit* RoleErrorEdit(Role role) const
    {
        const std::string_view name = RoleName(role);
        return InDirections<QLineEdit>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                                       QStringLiteral("ErrorEdit"));
    }
    // Undo and redo as the Directions table's menu gives them (nothing during a run).
    void TriggerDirectionsMenu(const char* action)
    {
        emit InDirections<QMenu>("DirectionsTableMenu")->aboutToShow();
        InDirections<QAction>(action)->trigger();
    }

    // Loads a sample file of the source tree, e.g. "examples/lags-200.out".
    void LoadSample(const char* relativePath)
    {
        ui_->openAnswers.push_back(QStringLiteral(KARDEL_SOURCE_DIR "/") + QString::fromLatin1(relativePath));
        ClickButton("SpeedButton1");
    }
};

} // namespace kardel::test
