#include "platform/core_install_plan.h"

namespace tarvel {

QString toString(CoreInstallPlan plan) {
    switch (plan) {
    case CoreInstallPlan::none:
        return QStringLiteral("CoreInstallPlan.none");
    case CoreInstallPlan::install:
        return QStringLiteral("CoreInstallPlan.install");
    case CoreInstallPlan::upgrade:
        return QStringLiteral("CoreInstallPlan.upgrade");
    }
    return {};
}

} // namespace tarvel
