// "Saved to PATH" in a progress bar.
#include "gui/SavedLine.h"

#include <QProgressBar>
#include <QTimer>

namespace kardel {

SavedLine::SavedLine(QProgressBar& bar, QObject* parent) : QObject(parent), bar_(bar), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &SavedLine::hide);
}

void SavedLine::show(const QString& path)
{
    bar_.setFormat(QStringLiteral("Saved to %1").arg(path));
    bar_.setTextVisible(true);
    timer_->start(kShownMs);
}

void SavedLine::hide()
{
    timer_->stop();
    bar_.setTextVisible(false);
    bar_.setFormat(QStringLiteral("%p%"));
}

QString SavedLine::text() const { return bar_.isTextVisible() ? bar_.format() : QString(); }

} // namespace kardel
