// The choice of one block of a variogram file of several blocks: a list of the blocks (title,
// number of lags, total pairs) and OK / Cancel.
#pragma once

#include <QDialog>

#include <cstddef>
#include <optional>
#include <vector>

#include "core/io/VariogramBlocks.h"

class QListWidget;

namespace kardel {

class BlockPickDialog final : public QDialog {
    Q_OBJECT
public:
    // The dialog over `blocks`, the first one current. Object names: "BlockPickDialog", its
    // list "blockList".
    explicit BlockPickDialog(const std::vector<VariogramBlock>& blocks, QWidget* parent = nullptr);

    // The current block (0-based), nullopt when none is current.
    [[nodiscard]] std::optional<std::size_t> currentBlock() const;

    QListWidget* blockList = nullptr;
};

// Shows the dialog modally; the chosen block (0-based), or nullopt when the user cancels.
[[nodiscard]] std::optional<std::size_t> AskBlock(const std::vector<VariogramBlock>& blocks, QWidget* parent);

} // namespace kardel
