// "Saved to PATH" in a window's progress bar for a few seconds after a file was written.
#pragma once

#include <QObject>
#include <QString>

class QProgressBar;
class QTimer;

namespace kardel {

class SavedLine : public QObject {
    Q_OBJECT

public:
    static constexpr int kShownMs = 5000;

    // The bar must outlive the line (both children of the window).
    explicit SavedLine(QProgressBar& bar, QObject* parent = nullptr);

    // Shows "Saved to PATH" in the bar for kShownMs.
    void show(const QString& path);
    // Takes the line away at once (a run takes the bar).
    void hide();
    // What the bar says; empty when the line is not shown.
    [[nodiscard]] QString text() const;

private:
    QProgressBar& bar_;
    QTimer* timer_ = nullptr;
};

} // namespace kardel
