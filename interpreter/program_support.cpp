#include "interpreter/program_support.h"

#include <algorithm>

namespace zev {

MessageQuestion MessageBoxQuestion(bool task_dialog, TextView wizard_caption, TextView title, TextView text,
                                   int64_t icon, int64_t buttons) {
    MessageQuestion question;
    question.task_dialog = task_dialog;
    if (task_dialog) {
        question.caption = Text(wizard_caption);
        question.instruction = Text(title);
    } else {
        question.caption = Text(title);
    }
    question.text = Text(text);
    static constexpr MessageIcon kBoxIcons[] = {MessageIcon::Information, MessageIcon::Question, MessageIcon::Warning,
                                                MessageIcon::Error};
    static constexpr MessageIcon kDialogIcons[] = {MessageIcon::Information, MessageIcon::None, MessageIcon::Warning,
                                                   MessageIcon::Error};
    if (icon >= 0 && icon <= 3) question.icon = task_dialog ? kDialogIcons[icon] : kBoxIcons[icon];
    static constexpr MessageButtons kButtons[] = {MessageButtons::AbortRetryIgnore, MessageButtons::Ok,
                                                  MessageButtons::OkCancel,         MessageButtons::RetryCancel,
                                                  MessageButtons::YesNo,            MessageButtons::YesNoCancel};
    question.buttons = buttons >= 0 && buttons <= 5 ? kButtons[buttons] : MessageButtons::Ok;
    return question;
}

Text MessageAnswerText(const MessageQuestion& question, MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::Ok: return u"OK";
        case MessageAnswer::Cancel:
            return question.task_dialog && question.buttons == MessageButtons::AbortRetryIgnore ? u"ABORT" : u"CANCEL";
        case MessageAnswer::Abort: return u"ABORT";
        case MessageAnswer::Retry: return u"RETRY";
        case MessageAnswer::Ignore:
        case MessageAnswer::Close: return u"IGNORE";
        case MessageAnswer::Yes: return u"YES";
        case MessageAnswer::No: return u"NO";
        case MessageAnswer::Dismissed: return u"CANCEL";
    }
    return u"CANCEL";
}

TaskbarState TaskbarStateWhileAsking(int64_t icon, int64_t buttons) {
    return icon == 3 && buttons == 1 ? TaskbarState::Error : TaskbarState::Paused;
}

uint32_t BalloonSeconds(int64_t seconds) {
    return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 10, 30));
}

Text QuotedCommandLine(TextView program, TextView parameters) {
    return u"\"" + Text(program) + u"\" " + Text(parameters);
}

ShowMode ShowModeOf(int64_t number) {
    switch (number) {
        case 1: return ShowMode::Hidden;
        case 2: return ShowMode::Maximized;
        case 3: return ShowMode::Minimized;
        case 4: return ShowMode::MinimizedNoActivate;
        default: return ShowMode::Normal;
    }
}

std::vector<Text> EnvironmentEntriesOf(TextView lines) {
    std::vector<Text> entries;
    size_t start = 0;
    while (start <= lines.size()) {
        const size_t end = lines.find(u"\r\n", start);
        const TextView line = lines.substr(start, end == TextView::npos ? TextView::npos : end - start);
        if (!line.empty()) entries.emplace_back(line);
        if (end == TextView::npos) break;
        start = end + 2;
    }
    return entries;
}

Text ResumeEntryName(TextView product_code) {
    return Text(product_code.substr(std::min<size_t>(1, product_code.size()), 8));
}

Text ResumeEntryCommand(TextView starting_path, TextView command_line) {
    Text command = u"\"" + Text(starting_path) + u"\"";
    if (!command_line.empty()) command += u" " + Text(command_line);
    return command;
}

void RemoveResumeEntries(Registry& registry, TextView product_code) {
    const Text name = ResumeEntryName(product_code);
    if (name.empty()) return;
    for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser})
        for (const char16_t* key : {kRunOnceKey, kRunKey})
            IgnoreResult(registry.DeleteValue(RegistryView::Bits32, root, key, name),
                         "an entry that is missing or cannot be removed leaves nothing to resume wrongly");
}

}  // namespace zev
