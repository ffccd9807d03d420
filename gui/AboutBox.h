// The About box: product name, build date and number, the maker's details and a mail link.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QGroupBox;
class QPushButton;

namespace kardel {

class PlatformUi;

inline constexpr char kAboutCaptionText[] = "About Kardel";
inline constexpr char kProductNameText[] = "Kardel Variogram Modeller";
inline constexpr char kBuildDateText[] = "Buld Date : January 22 2005";
inline constexpr char kBuildNumberText[] = "Build Number: 6.0";
inline constexpr char kCreditsText[] = "Kardel developers";
inline constexpr char kMakerAddressText[] = "1 Example Road, Example City";
inline constexpr char kMakerEmailText[] = "kardel@example.org";
inline constexpr char kMailSubjectText[] = "Kardel 6.0";

// A label that reports a click of the left button.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Created once, hidden, at start-up; shown without blocking by the main window's About
// button and hidden again by OK or the close button. It stays on top of other windows.
class AboutBox : public QDialog {
public:
    explicit AboutBox(PlatformUi& ui, QWidget* parent = nullptr);

    // Shows the box (again), in front, without blocking the main window.
    void showBox();

    QLabel* logoImage = nullptr;
    QLabel* productLabel = nullptr;
    QLabel* buildDateLabel = nullptr;
    QLabel* buildNumberLabel = nullptr;
    QGroupBox* makerGroup = nullptr;
    QLabel* creditsLabel = nullptr;
    QLabel* addressCaption = nullptr;
    QLabel* addressLabel = nullptr;
    QLabel* emailCaption = nullptr;
    ClickLabel* mailLink = nullptr;
    QPushButton* okButton = nullptr;

    // Hides the box; the same instance is shown by the next click on About.
    void onOkClicked();
    // Hands "mailto:<address>?Subject=Kardel 6.0" to the desktop; the box stays open.
    void onMailLinkClicked();

private:
    PlatformUi& ui_;
};

// The mail link of the About box.
[[nodiscard]] QUrl AboutMailUrl();

} // namespace kardel
