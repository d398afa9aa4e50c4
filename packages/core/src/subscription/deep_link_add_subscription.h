#pragma once

#include <QUrl>

namespace tarvel {

/// An "add" deep link of the brand's scheme: the http or https subscription address it carries
/// (its host is never empty).
struct DeepLinkAddSubscription {
    QUrl url;

    bool operator==(const DeepLinkAddSubscription&) const = default;
};

} // namespace tarvel
