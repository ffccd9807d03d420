// The open dialog over names as bytes.
#include "gui/widgets/LocalFileDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace kardel {

namespace {

QString Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
std::string Bytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

std::string Joined(const std::string& folder, const std::string& name)
{
    if (!name.empty() && name.front() == '/') return name;
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b/.." and "/a/./b" written plainly, by the names alone.
std::string Plain(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string plain;
    for (const std::string& part : parts) plain += "/" + part;
    return plain.empty() ? "/" : plain;
}

constexpr int kBytesRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

} // namespace

LocalFileDialog::LocalFileDialog(const QStringList& filters, int selectedFilter, const std::string& folder, QWidget* parent)
    : QDialog(parent), filters_(filters)
{
    setObjectName(QStringLiteral("LocalFileDialog"));
    setWindowTitle(tr("Open"));
    folderLabel = new QLabel(this);
    folderLabel->setObjectName(QStringLiteral("LocalFolderLabel"));
    folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    entryList = new QListWidget(this);
    entryList->setObjectName(QStringLiteral("LocalEntryList"));
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("LocalNameEdit"));
    filterBox = new QComboBox(this);
    filterBox->setObjectName(QStringLiteral("LocalFilterBox"));
    filterBox->addItems(filters_);
    filterBox->setCurrentIndex(std::clamp(selectedFilter - 1, 0, std::max(0, static_cast<int>(filters_.size()) - 1)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    openButton = buttons->button(QDialogButtonBox::Open);
    openButton->setObjectName(QStringLiteral("LocalOpenButton"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folderLabel);
    layout->addWidget(entryList, 1);
    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(new QLabel(tr("File name:"), this));
    nameRow->addWidget(nameEdit, 1);
    nameRow->addWidget(filterBox);
    layout->addLayout(nameRow);
    layout->addWidget(buttons);
    resize(560, 420);

    connect(entryList, &QListWidget::itemActivated, this, &LocalFileDialog::onItemActivated);
    connect(entryList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item, QListWidgetItem*) {
        if (item == nullptr || item->data(kFolderRole).toBool()) return;
        selectedName_ = item->data(kBytesRole).toByteArray().toStdString();
        fillingName_ = true;
        nameEdit->setText(item->text());
        fillingName_ = false;
    });
    connect(nameEdit, &QLineEdit::textEdited, this, [this] {
        if (!fillingName_) selectedName_.clear();  // typed: the text is the name
    });
    connect(filterBox, &QComboBox::currentIndexChanged, this, [this](int) { refill(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &LocalFileDialog::onOpenClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    enterFolder(folder.empty() ? Bytes(QDir::currentPath()) : folder);
}

std::vector<LocalFileDialog::Entry> LocalFileDialog::List(const std::string& folder, const std::string& pattern)
{
    std::vector<Entry> folders;
    std::vector<Entry> files;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (dir != nullptr) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name.empty() || name.front() == '.') continue;
            if (IsFolder(Joined(folder, name))) folders.push_back({name, true});
            else if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) files.push_back({name, false});
        }
    }
    const auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    std::vector<Entry> entries;
    if (folder != "/") entries.push_back({"..", true});
    entries.insert(entries.end(), folders.begin(), folders.end());
    entries.insert(entries.end(), files.begin(), files.end());
    return entries;
}

std::string LocalFileDialog::pattern() const
{
    const std::string filter = Bytes(filterBox->currentText());
    return filter.empty() || filter == "*.*" ? std::string("*") : filter;
}

void LocalFileDialog::enterFolder(const std::string& folder)
{
    folder_ = Plain(folder.empty() || folder.front() != '/' ? Joined(Bytes(QDir::currentPath()), folder) : folder);
    refill();
}

void LocalFileDialog::refill()
{
    folderLabel->setText(Shown(folder_));
    entryList->clear();
    selectedName_.clear();
    for (const Entry& entry : List(folder_, pattern())) {
        auto* item = new QListWidgetItem(Shown(entry.name) + (entry.folder ? QStringLiteral("/") : QString()), entryList);
        item->setData(kBytesRole, QByteArray::fromStdString(entry.name));
        item->setData(kFolderRole, entry.folder);
    }
}

void LocalFileDialog::onItemActivated(QListWidgetItem* item)
{
    if (item == nullptr) return;
    const std::string name = item->data(kBytesRole).toByteArray().toStdString();
    if (item->data(kFolderRole).toBool()) {
        enterFolder(Joined(folder_, name));
        return;
    }
    chosen_ = Joined(folder_, name);
    accept();
}

void LocalFileDialog::onOpenClicked()
{
    const std::string name = !selectedName_.empty() ? selectedName_ : Bytes(nameEdit->text());
    if (name.empty()) {
        if (QListWidgetItem* item = entryList->currentItem(); item != nullptr && item->data(kFolderRole).toBool())
            onItemActivated(item);
        return;
    }
    const std::string path = Joined(folder_, name);
    if (IsFolder(path)) {
        nameEdit->clear();
        enterFolder(path);
        return;
    }
    chosen_ = path;  // the name need not exist: the reader reports it
    accept();
}

} // namespace kardel
