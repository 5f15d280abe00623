#include "interpreter/run_context.h"

namespace zev {

Text RunContext::WizardTitle() const {
    if (title.empty()) return u"Quorvane Wizard";
    if (title_alone) return title;
    return title + u" - Quorvane Wizard";
}

void RunContext::ShowError(TextView text) {
    if (silent) return;
    platform.ui.ShowMessage(WizardTitle(), text, MessageIcon::Error);
}

}  // namespace zev
