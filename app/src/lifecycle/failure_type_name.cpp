#include "lifecycle/failure_type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <typeinfo>

namespace tarvel {

namespace {

QString demangled(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : type.name();
    std::free(name);
    // Only the class's own name: namespaces say nothing to whoever reads the log.
    const auto open = text.find('<');
    const auto cut = text.rfind("::", open == std::string::npos ? std::string::npos : open);
    if (cut != std::string::npos) {
        text.erase(0, cut + 2);
    }
    return QString::fromStdString(text);
}

} // namespace

QString failureTypeName(std::exception_ptr failure) {
    if (!failure) {
        return QStringLiteral("unknown");
    }
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        // The dynamic type of whatever was thrown, class or not.
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            return demangled(*type);
        }
    }
    return QStringLiteral("unknown");
}

} // namespace tarvel
