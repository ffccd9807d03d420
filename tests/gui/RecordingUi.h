// A platform layer for window tests: records every message, error, link and editor start, and
// answers the file dialogs from queues, so that no test ever waits on a modal window.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/widgets/PlatformUi.h"

namespace kardel::test {

class RecordingUi final : public PlatformUi {
public:
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<QUrl> urls;
    std::vector<QString> editors;
    std::vector<QStringList> openFilters;
    std::vector<QStringList> saveFilters;
    std::vector<QString> openFolders;  // the folder each dialog started in
    std::vector<QString> saveFolders;
    std::vector<QString> saveTargets;  // the file an answered save dialog would ask about replacing
    int unexpectedDialogs = 0;  // dialogs shown with no answer queued
    bool editorStarts = true;   // what startEditor answers

    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<SaveAnswer>> saveAnswers;

    // Runs while a message box would be open (the modal box's event loop).
    std::function<void(const std::string&)> onMessage;

    void showMessage(const std::string& text) override
    {
        messages.push_back(text);
        if (onMessage) onMessage(text);
    }
    void showError(const std::string& text) override { errors.push_back(text); }

    std::optional<QString> askOpenFile(const QStringList& filters, int /*selectedFilter*/, const QString& folder) override
    {
        openFilters.push_back(filters);
        openFolders.push_back(folder);
        return next(openAnswers);
    }
    std::optional<SaveAnswer> askSaveFile(const QStringList& filters, int /*selectedFilter*/,
                                           const SaveTarget& target, const QString& folder) override
    {
        saveFilters.push_back(filters);
        saveFolders.push_back(folder);
        auto answer = next(saveAnswers);
        if (answer) saveTargets.push_back(target(answer->path, answer->filterIndex));
        return answer;
    }
    void openUrl(const QUrl& url) override { urls.push_back(url); }
    bool startEditor(const QString& path) override
    {
        editors.push_back(path);
        return editorStarts;
    }

private:
    template <typename T>
    std::optional<T> next(std::deque<std::optional<T>>& answers)
    {
        if (answers.empty()) {
            ++unexpectedDialogs;
            return std::nullopt;
        }
        const bool cancelled = !answers.front().has_value();
        T value = cancelled ? T{} : *answers.front();
        answers.pop_front();
        if (cancelled) return std::nullopt;
        return value;
    }
};

} // namespace kardel::test
