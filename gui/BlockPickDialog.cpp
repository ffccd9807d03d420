// The dialog that lists the blocks of a file of several.
#include "gui/BlockPickDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/LoadCommand.h"

namespace kardel {

BlockPickDialog::BlockPickDialog(const std::vector<VariogramBlock>& blocks, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BlockPickDialog"));
    setWindowTitle(tr("Choose a block"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("The file holds %1 variogram blocks. Load one of them, or fit one "
                                              "model to several directions:")
                                   .arg(blocks.size()),
                               this);
    caption->setWordWrap(true);
    layout->addWidget(caption);

    blockList = new QListWidget(this);
    blockList->setObjectName(QStringLiteral("BlockList"));
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blockList->addItem(QString::fromLatin1(BlockListText(blocks[i], i + 1).c_str()));  // titles are 8-bit bytes
    if (!blocks.empty()) blockList->setCurrentRow(0);
    blockList->setMinimumWidth(std::min(900, blockList->sizeHintForColumn(0) + 30));
    layout->addWidget(blockList, 1);

    auto* buttons = new QHBoxLayout();
    loadButton = new QPushButton(QStringLiteral("Load block"), this);
    loadButton->setObjectName(QStringLiteral("LoadBlockButton"));
    loadButton->setDefault(true);
    directionsButton = new QPushButton(QStringLiteral("Directions..."), this);
    directionsButton->setObjectName(QStringLiteral("OpenDirectionsButton"));
    directionsButton->setToolTip(QStringLiteral("Open the Directions window with every block"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("CancelBlockButton"));
    buttons->addWidget(loadButton);
    buttons->addWidget(directionsButton);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    connect(loadButton, &QPushButton::clicked, this, &BlockPickDialog::chooseSelected);
    connect(blockList, &QListWidget::itemActivated, this, [this](QListWidgetItem*) { chooseSelected(); });
    connect(directionsButton, &QPushButton::clicked, this, [this] {
        choice_ = {BlockChoice::Kind::Directions, 0};
        accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<std::size_t> BlockPickDialog::currentBlock() const
{
    const int row = blockList->currentRow();
    if (row < 0) return std::nullopt;
    return static_cast<std::size_t>(row);
}

void BlockPickDialog::chooseSelected()
{
    const std::optional<std::size_t> block = currentBlock();
    if (!block) return;
    choice_ = {BlockChoice::Kind::Block, *block};
    accept();
}

BlockChoice BlockPickDialog::ask(const std::vector<VariogramBlock>& blocks, QWidget* parent)
{
    BlockPickDialog dialog(blocks, parent);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.choice();
}

} // namespace kardel
