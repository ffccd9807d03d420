// The About box.
#include "gui/AboutBox.h"

#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "gui/Glyphs.h"
#include "gui/widgets/PlatformUi.h"

namespace kardel {

namespace {

// Builds a fixed-size, non-modal dialog from child widgets placed at pixel coordinates, without
// layouts. The constructor creates everything once; showBox brings up that same instance each time
// and OK hides it. A click on the mail label travels through onClick to the PlatformUi, which
// receives a mailto URL. The box keeps only a reference to the PlatformUi, so that object must
// outlive it.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

QFont Bold(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

// Qt sends the release to the label that took the press, even when the pointer has left it, so the
// rect test lets a user drag off to abandon the click. An empty onClick is skipped, as calling it
// would throw.
void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

QUrl AboutMailUrl()
{
    // The two-argument arg fills both places in one pass, so a percent sign in the address is not
    // taken for a place marker.
    return QUrl(QStringLiteral("mailto:%1?Subject=%2").arg(QLatin1String(kMakerEmailText), QLatin1String(kMailSubjectText)));
}

AboutBox::AboutBox(PlatformUi& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      ui_(ui)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QString::fromLatin1(kAboutCaptionText));
    setModal(false);
    // An open About box does not keep the application running once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Set before the children exist, because the Bold(font()) and linkFont copies below start from
    // it.
    setFont(UiFont(QStringLiteral("MS Sans Serif"), 11));
    setFixedSize(320, 239);

    logoImage = new QLabel(this);
    logoImage->setObjectName(QStringLiteral("Image1"));
    logoImage->setGeometry(16, 8, 81, 73);
    logoImage->setAlignment(Qt::AlignCenter);
    logoImage->setPixmap(AboutLogo(logoImage->size()));

    QFont titleFont = Bold(font());
    titleFont.setPixelSize(16);
    productLabel = new QLabel(QString::fromLatin1(kProductNameText), this);
    productLabel->setObjectName(QStringLiteral("Label1"));
    // 203 is also the label's width in setGeometry; change both together.
    productLabel->setFont(FitFontToWidth(titleFont, productLabel->text(), 203));
    productLabel->setGeometry(90, 16, 203, 20);
    productLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    buildDateLabel = MakeLabel(this, "Label2", QString::fromLatin1(kBuildDateText), 124, 48);
    buildNumberLabel = MakeLabel(this, "Label3", QString::fromLatin1(kBuildNumberText), 150, 72);

    makerGroup = new QGroupBox(this);
    makerGroup->setObjectName(QStringLiteral("GroupBox1"));
    makerGroup->setGeometry(9, 88, 302, 105);

    creditsLabel = new QLabel(QString::fromLatin1(kCreditsText), makerGroup);
    creditsLabel->setObjectName(QStringLiteral("Label5"));
    creditsLabel->setFont(Bold(font()));
    creditsLabel->setGeometry(12, 16, 279, 15);
    creditsLabel->setAlignment(Qt::AlignCenter);

    addressCaption = MakeLabel(makerGroup, "Label10", QStringLiteral("Address:"), 17, 40);
    addressCaption->setFont(Bold(font()));
    // MakeLabel sized the label for the regular font, so it is measured again after the change to
    // bold.
    addressCaption->adjustSize();
    addressLabel = MakeLabel(makerGroup, "Label11", QString::fromLatin1(kMakerAddressText), 76, 40);
    addressLabel->setFont(Bold(font()));
    addressLabel->setStyleSheet(QStringLiteral("color: blue"));
    addressLabel->adjustSize();
    emailCaption = MakeLabel(makerGroup, "Label6", QStringLiteral("E-Mail:"), 17, 67);
    emailCaption->setFont(Bold(font()));
    emailCaption->adjustSize();

    QFont linkFont = font();
    linkFont.setPixelSize(13);
    linkFont.setUnderline(true);
    mailLink = new ClickLabel(QString::fromLatin1(kMakerEmailText), makerGroup);
    mailLink->setObjectName(QStringLiteral("Label7"));
    mailLink->setFont(linkFont);
    mailLink->setStyleSheet(QStringLiteral("color: blue"));
    mailLink->setGeometry(115, 64, 147, 16);
    mailLink->setCursor(Qt::PointingHandCursor);
    mailLink->onClick = [this] { onMailLinkClicked(); };

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("OKButton"));
    okButton->setGeometry(131, 200, 70, 25);
    okButton->setDefault(true);
    // The guard sits here because onOkClicked has none of its own, whereas onMailLinkClicked
    // guards itself.
    connect(okButton, &QPushButton::clicked, this, [this] { Guarded(ui_, [this] { onOkClicked(); }); });
}

void AboutBox::showBox()
{
    // Centred on the screen (not over the main window) whenever it is shown, wherever it was moved.
    if (!isVisible()) CentreOnScreen(*this);
    // A box that is already visible keeps its place; raise and activateWindow then bring it
    // forward.
    show();
    raise();
    activateWindow();
}

void AboutBox::onOkClicked() { accept(); }

void AboutBox::onMailLinkClicked()
{
    Guarded(ui_, [this] { ui_.openUrl(AboutMailUrl()); });
}

} // namespace kardel
