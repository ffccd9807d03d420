// The choice of one block of a variogram file of several blocks.
#include "gui/BlockPickDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "shell/LoadCommand.h"

namespace kardel {

// Shows the blocks of a file as a list and hands back the accepted row as a 0-based index.
// AskBlock builds the dialog, runs it modally and calls currentBlock only after an accept, so a
// cancel and an accept without a current row both come out as nullopt. Rows are added in the order
// of the blocks, which is what lets a row number serve as a block index.
BlockPickDialog::BlockPickDialog(const std::vector<VariogramBlock>& blocks, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BlockPickDialog"));
    setWindowTitle(tr("Choose a block"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The file holds %1 variogram blocks. Load which one?").arg(blocks.size()), this));
    blockList = new QListWidget(this);
    blockList->setObjectName(QStringLiteral("blockList"));
    // Titles are the file's 8-bit bytes.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blockList->addItem(QString::fromLatin1(BlockListText(blocks[i], i + 1).c_str()));
    // With no blocks the current row stays -1, which currentBlock turns into nullopt.
    if (!blocks.empty()) blockList->setCurrentRow(0);
    layout->addWidget(blockList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(blockList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(520, 260);
}

std::optional<std::size_t> BlockPickDialog::currentBlock() const
{
    const int row = blockList->currentRow();
    if (row < 0) return std::nullopt;
    return static_cast<std::size_t>(row);
}

std::optional<std::size_t> AskBlock(const std::vector<VariogramBlock>& blocks, QWidget* parent)
{
    BlockPickDialog dialog(blocks, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.currentBlock();
}

} // namespace kardel
