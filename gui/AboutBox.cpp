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

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
}

QUrl AboutMailUrl()
{
    return QUrl(QStringLiteral("mailto:%1?Subject=%2").arg(QLatin1String(kMakerEmailText), QLatin1String(kMailSubjectText)));
}

AboutBox::AboutBox(PlatformUi& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      FUi(ui)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QString::fromLatin1(kAboutCaptionText));
    setModal(false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(UiFont(QStringLiteral("MS Sans Serif"), 11));
    setFixedSize(320, 239);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 8, 81, 73);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(AboutLogo(Image1->size()));

    QFont titleFont = Bold(font());
    titleFont.setPixelSize(16);
    Label1 = new QLabel(QString::fromLatin1(kProductNameText), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(FitFontToWidth(titleFont, Label1->text(), 203));
    Label1->setGeometry(90, 16, 203, 20);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    Label2 = MakeLabel(this, "Label2", QString::fromLatin1(kBuildDateText), 124, 48);
    Label3 = MakeLabel(this, "Label3", QString::fromLatin1(kBuildNumberText), 150, 72);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(9, 88, 302, 105);

    Label5 = new QLabel(QString::fromLatin1(kCreditsText), GroupBox1);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setFont(Bold(font()));
    Label5->setGeometry(12, 16, 279, 15);
    Label5->setAlignment(Qt::AlignCenter);

    Label10 = MakeLabel(GroupBox1, "Label10", QStringLiteral("Address:"), 17, 40);
    Label10->setFont(Bold(font()));
    Label10->adjustSize();
    Label11 = MakeLabel(GroupBox1, "Label11", QString::fromLatin1(kMakerAddressText), 76, 40);
    Label11->setFont(Bold(font()));
    Label11->setStyleSheet(QStringLiteral("color: blue"));
    Label11->adjustSize();
    Label6 = MakeLabel(GroupBox1, "Label6", QStringLiteral("E-Mail:"), 17, 67);
    Label6->setFont(Bold(font()));
    Label6->adjustSize();

    QFont linkFont = font();
    linkFont.setPixelSize(13);
    linkFont.setUnderline(true);
    Label7 = new ClickLabel(QString::fromLatin1(kMakerEmailText), GroupBox1);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setFont(linkFont);
    Label7->setStyleSheet(QStringLiteral("color: blue"));
    Label7->setGeometry(115, 64, 147, 16);
    Label7->setCursor(Qt::PointingHandCursor);
    Label7->OnClick = [this] { Label7Click(); };

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(131, 200, 70, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { Guarded(FUi, [this] { OKButtonClick(); }); });
}

void AboutBox::ShowBox()
{
    // Centred on the screen (not over the main window) whenever it is shown, wherever it was moved.
    if (!isVisible()) CentreOnScreen(*this);
    show();
    raise();
    activateWindow();
}

void AboutBox::OKButtonClick() { accept(); }

void AboutBox::Label7Click()
{
    Guarded(FUi, [this] { FUi.OpenUrl(AboutMailUrl()); });
}

} // namespace kardel
