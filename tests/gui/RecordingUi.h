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
    std::vector<std::string> Messages;
    std::vector<std::string> Errors;
    std::vector<QUrl> Urls;
    std::vector<QString> Editors;
    std::vector<QStringList> OpenFilters;
    std::vector<QStringList> SaveFilters;
    std::vector<QString> SaveTargets;  // the file an answered save dialog would ask about replacing
    int UnexpectedDialogs = 0;  // dialogs shown with no answer queued
    bool EditorStarts = true;   // what StartEditor answers

    std::deque<std::optional<QString>> OpenAnswers;
    std::deque<std::optional<SaveAnswer>> SaveAnswers;

    // Runs while a message box would be open (the modal box's event loop).
    std::function<void(const std::string&)> OnMessage;

    void ShowMessage(const std::string& text) override
    {
        Messages.push_back(text);
        if (OnMessage) OnMessage(text);
    }
    void ShowError(const std::string& text) override { Errors.push_back(text); }

    std::optional<QString> AskOpenFile(const QStringList& filters, int /*selectedFilter*/) override
    {
        OpenFilters.push_back(filters);
        return Next(OpenAnswers);
    }
    std::optional<SaveAnswer> AskSaveFile(const QStringList& filters, int /*selectedFilter*/,
                                           const SaveTarget& target) override
    {
        SaveFilters.push_back(filters);
        auto answer = Next(SaveAnswers);
        if (answer) SaveTargets.push_back(target(answer->Path, answer->FilterIndex));
        return answer;
    }
    void OpenUrl(const QUrl& url) override { Urls.push_back(url); }
    bool StartEditor(const QString& path) override
    {
        Editors.push_back(path);
        return EditorStarts;
    }

private:
    template <typename T>
    std::optional<T> Next(std::deque<std::optional<T>>& answers)
    {
        if (answers.empty()) {
            ++UnexpectedDialogs;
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
