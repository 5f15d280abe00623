#include "interpreter/run_context.h"

namespace zev {

Text RunContext::WizardTitle() const {
    if (title.empty()) return u"Quorvane Wizard";
    if (title_alone) return title;
    return title + u" - Quorvane Wizard";
}

bool RunContext::In64BitMode() {
    return bitness_mode != BitnessMode::Win32 && platform.system.Is64BitWindows();
}

RegistryView RunContext::RegistryViewForMode() {
    return In64BitMode() ? RegistryView::Bits64 : RegistryView::Bits32;
}

void RunContext::ShowError(TextView text) {
    if (silent) return;
    platform.ui.ShowMessage(WizardTitle(), text, MessageIcon::Error);
}

}  // namespace zev
