// The choice among the blocks of a file of several: one block to load as a file holding it
// alone, or all of them for the Directions window.
#pragma once

#include <QDialog>

#include <cstddef>
#include <optional>
#include <vector>

#include "core/io/VariogramBlocks.h"

class QListWidget;
class QPushButton;

namespace kardel {

// What the user chose in the dialog.
struct BlockChoice {
    enum class Kind : std::uint8_t { Cancelled, Block, Directions };
    Kind kind = Kind::Cancelled;
    std::size_t block = 0;  // Block: the index of the chosen block
};

// A modal dialog listing the blocks (number, title, lags and pairs), the first selected. "Load
// block" (or a double click, or Enter) chooses the selected block; "Directions..." chooses all
// of them for the Directions window; Cancel or Esc chooses nothing.
class BlockPickDialog : public QDialog {
    Q_OBJECT

public:
    BlockPickDialog(const std::vector<VariogramBlock>& blocks, QWidget* parent = nullptr);

    [[nodiscard]] BlockChoice choice() const { return choice_; }
    // The selected block (0-based), nullopt when none is selected.
    [[nodiscard]] std::optional<std::size_t> currentBlock() const;

    // Shows the dialog over `parent` and returns the user's choice.
    [[nodiscard]] static BlockChoice ask(const std::vector<VariogramBlock>& blocks, QWidget* parent);

    QListWidget* blockList = nullptr;         // "BlockList"
    QPushButton* loadButton = nullptr;        // "LoadBlockButton"
    QPushButton* directionsButton = nullptr;  // "OpenDirectionsButton"
    QPushButton* cancelButton = nullptr;      // "CancelBlockButton"

private:
    void chooseSelected();

    BlockChoice choice_;
};

} // namespace kardel
