// An open dialog over the file system's names as bytes, so that a name that is not text in the
// locale's encoding (not UTF-8) is listed and chosen like any other.
#pragma once

#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kardel {

class LocalFileDialog final : public QDialog {
    Q_OBJECT

public:
    // `filters` as the open dialog takes them ("*.out", "*.*"), `selectedFilter` from 1; it
    // starts in `folder` (bytes; the working directory when empty).
    LocalFileDialog(const QStringList& filters, int selectedFilter, const std::string& folder, QWidget* parent = nullptr);

    // An entry of a folder: its name as bytes, and whether it is a folder.
    struct Entry {
        std::string name;
        bool folder = false;
        bool operator==(const Entry&) const = default;
    };
    // The entries of `folder` that the dialog lists: "..", then its folders, then its files whose
    // names match `pattern` ("*" for all), each group by name; hidden entries (".name") are left out.
    [[nodiscard]] static std::vector<Entry> List(const std::string& folder, const std::string& pattern);

    // The path chosen (bytes); empty before Open.
    [[nodiscard]] const std::string& selectedPath() const { return chosen_; }
    [[nodiscard]] const std::string& folder() const { return folder_; }

    QLabel* folderLabel = nullptr;       // "LocalFolderLabel": the folder shown
    QListWidget* entryList = nullptr;    // "LocalEntryList"
    QLineEdit* nameEdit = nullptr;       // "LocalNameEdit": the name chosen or typed
    QComboBox* filterBox = nullptr;      // "LocalFilterBox"
    QPushButton* openButton = nullptr;   // "LocalOpenButton"

    // Shows `folder` (bytes, made absolute).
    void enterFolder(const std::string& folder);

private:
    void refill();
    void onItemActivated(QListWidgetItem* item);
    void onOpenClicked();
    [[nodiscard]] std::string pattern() const;

    QStringList filters_;
    std::string folder_;
    std::string chosen_;
    std::string selectedName_;  // the bytes of the entry selected, while the name box shows it
    bool fillingName_ = false;
};

} // namespace kardel
